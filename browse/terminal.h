#pragma once

#include <csignal>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "browse/browser.h"

// The browser on a terminal, through ncurses: the screen (a title line, the grid's columns and
// rows, a status line), the keys and mouse reports mapped onto the grid's gestures and the
// browser's commands, prompts on the status line, and the progress of long work, which Esc or
// Ctrl+C cancels.
//
// The terminal is given back as it was whenever the session ends: on quitting, on a failure
// (the session ends before the caller prints it), on SIGINT, SIGTERM and SIGHUP (the session
// ends, then the caller raises the signal again: see TakeSignal), and across a suspend, after
// which the screen is drawn again.

struct screen;

namespace browse {

class Terminal {
 public:
  // Takes the terminal over: the screen, keys as they are typed (Ctrl+C and Ctrl+Z included),
  // the mouse. Raises std::runtime_error when standard input or output is no terminal ncurses
  // can drive.
  Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  // Gives the terminal back as it was.
  ~Terminal();

  // Shows `what` and how far it has come on the status line (a few times a second at most), and
  // raises Cancelled when Esc or Ctrl+C has been pressed, or a signal to end has come.
  void ShowProgress(std::string_view what, std::int64_t done, std::int64_t total);

  // Runs `browser` until the person quits or a signal to end comes.
  void Run(Browser& browser);
  // Draws the whole screen; the status line `status` when given, else the browser's.
  void Draw(Browser& browser, const std::string* status = nullptr);
  // The number of rows the grid's window has on this terminal.
  static int WindowRows() noexcept;

  // The signal to end (SIGINT, SIGTERM, SIGHUP) that came, if any, taken.
  static std::optional<int> TakeSignal() noexcept;

 private:
  struct Key {
    int code;  // a character, or a KEY_ code when `function`
    bool function;
  };
  // The next key (first those typed during long work), or nullopt when a signal to end came
  // first; waits for one.
  std::optional<Key> ReadKey();
  // The key ncurses reads next, waiting as its timeout says; nullopt when none came.
  static std::optional<Key> NextKey();
  // A key typed, without waiting; nullopt when none is.
  static std::optional<Key> KeyTyped();
  // Draws `text` at row `y` from column 0, cut at the screen's width, the rest of the row blank.
  static void PutLine(int y, std::string_view text, unsigned attributes);
  // Asks `question` on the status line: the text typed (Enter), or nullopt (Esc).
  std::optional<std::string> Prompt(std::string_view question);
  // Asks a yes-or-no question on the status line.
  bool Confirm(std::string_view question);
  void ShowHelp();
  // Suspends the program (as Ctrl+Z does in a shell), the terminal given back meanwhile.
  static void Suspend();
  // Does what `key` asks of `browser`; returns false to quit.
  bool Act(Browser& browser, Key key);
  static void Click(Browser& browser);

  struct screen* screen_;           // ncurses's
  std::deque<Key> typed_;           // keys typed during long work, for after it
  int left_ = 0;                    // the first character of the grid's lines shown, past the marks
  std::int64_t last_progress_ = 0;  // when progress was last drawn, in ms
};

}  // namespace browse
