/* The least C program that writes what selection-demo writes: the baseline its start-up is
   measured against (bench/startup.sh). */
#include <unistd.h>

int main(void) {
  static const char kLines[] =
      "SelectedRows Count: 2\n"
      "Row 0 ID: 2 Nombre: Belen\n"
      "Row 1 ID: 4 Nombre: David\n";
  return write(STDOUT_FILENO, kLines, sizeof kLines - 1) == sizeof kLines - 1 ? 0 : 1;
}
