/*
 * Runs the browser on a curses screen: a loop draws the grid and the status line, waits for a key
 * and turns it into a grid move or a browser command. Long commands call back into ShowProgress,
 * which polls the keyboard: a key typed meanwhile either cancels the work or waits in typed_,
 * which ReadKey empties before it reads the terminal. A signal only sets a flag that the reads and
 * the progress look at, so the loop returns normally and the destructor can give the terminal
 * back. Text stays UTF-8 until PutLine makes it wide to measure and draw it.
 */
#include "browse/terminal.h"

#include <curses.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime/exception.h"

namespace browse {
namespace {

// Shared by the signal handler and ordinary code, hence the type. 0 means none is pending; a
// second signal before TakeSignal replaces the first.
volatile std::sig_atomic_t ending_signal = 0;

void NoteSignal(int signal) { ending_signal = signal; }

// Ctrl with an arrow key, as xterm-like terminals send it: moves, as the plain arrows do.
enum ExtraKey { kCtrlUp = KEY_MAX + 1, kCtrlDown, kCtrlHome, kCtrlEnd };

constexpr int kEscape = 27;
constexpr int kCtrlA = 1;
constexpr int kCtrlC = 3;
constexpr int kCtrlL = 12;
constexpr int kCtrlZ = 26;
constexpr int kTitleRows = 2;  // the title line, then the grid's titles
constexpr std::int64_t kProgressEveryMs = 100;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// `text` (UTF-8) as wide characters, in the locale's encoding; what it cannot read shows '?'.
std::wstring Wide(std::string_view text) {
  std::wstring wide;
  std::mbstate_t state{};
  const char* next = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    wchar_t character = 0;
    const std::size_t used = std::mbrtowc(&character, next, left, &state);
    // Minus one is an invalid sequence, minus two one cut short by the end of the text. Either way
    // a single byte becomes '?' and reading starts over at the next with a fresh state.
    if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
      wide += L'?';
      state = {};
      ++next;
      --left;
      continue;
    }
    wide += character;
    // A null character reports 0 bytes used though it takes one; without this the loop would never
    // move past it.
    const std::size_t step = used == 0 ? 1 : used;
    next += step;
    left -= step;
  }
  return wide;
}

// The UTF-8 for a character typed.
std::string Narrow(wchar_t character) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  const std::size_t size = std::wcrtomb(bytes, character, &state);
  if (size == static_cast<std::size_t>(-1)) return "?";
  return {bytes, size};
}

// Drops the last UTF-8 character of `text`.
void DropLastCharacter(std::string& text) {
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.back());
    text.pop_back();
    // Continuation bytes look like 10xxxxxx, so popping goes on through them to the lead byte: for
    // C3 A9 it drops A9, goes round again, drops C3 and stops.
    if ((byte & 0xC0) != 0x80) return;
  }
}

// Splits at each newline, leaving the newline out. Text after the last newline is not returned, so
// a line must end in one to be drawn.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

const char* const kHelp[] = {
    "selection-browse: the keys",
    "",
    "  Up, Down, PgUp, PgDn, Home, End   move, keeping the selection",
    "  the same with Shift, or J and K   select from the anchor to the row moved to",
    "  Space or t                        select or unselect the row, and anchor there",
    "  Ctrl+A                            select every row shown",
    "  click, Ctrl+click, Shift+click    select the row, toggle it, select the range",
    "  Left, Right                       choose the column",
    "  [  ]  \\                           sort by the column up, down; record order",
    "  /                                 show only rows whose column contains a text",
    "  d                                 delete the selected rows shown",
    "  w                                 write the table file",
    "  Esc or Ctrl+C                     cancel a long sort, filter, load or delete",
    "  Ctrl+Z                            suspend",
    "  q or Ctrl+C                       quit",
    "",
    "Press any key.",
};

}  // namespace

Terminal::Terminal() {
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    throw std::runtime_error("standard input and output must be a terminal");
  }
  // Before ncurses starts, so that it leaves these signals to us.
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // newterm returns null when it fails, where initscr would end the program, so the failure can be
  // raised as an exception.
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    throw std::runtime_error("the terminal cannot be driven (is TERM set?)");
  }
  // Raw mode delivers Ctrl+C and Ctrl+Z as the characters 3 and 26 instead of as signals, which is
  // what lets Act, Prompt and ShowProgress each give them a meaning.
  raw();
  typeahead(-1);  // every screen drawn, keys waiting or not
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  curs_set(0);
  // Milliseconds to wait after an escape byte for the rest of a key's sequence, so that a lone Esc
  // is answered quickly.
  set_escdelay(50);
  timeout(250);  // so that a signal is seen while no key comes
  mousemask(BUTTON1_PRESSED | BUTTON4_PRESSED | BUTTON5_PRESSED | BUTTON_SHIFT | BUTTON_CTRL,
            nullptr);
  // No waiting to join a press and a release into a click: presses are what the mask asks for and
  // what Click acts on.
  mouseinterval(0);
  // Shift and Ctrl with moves, as xterm-like terminals send them, where terminfo does not say.
  define_key("\033[1;2A", KEY_SR);
  define_key("\033[1;2B", KEY_SF);
  define_key("\033[5;2~", KEY_SPREVIOUS);
  define_key("\033[6;2~", KEY_SNEXT);
  define_key("\033[1;2H", KEY_SHOME);
  define_key("\033[1;2F", KEY_SEND);
  // These codes lie above KEY_MAX, so they cannot collide with a key curses defines; they come
  // back from get_wch as function keys.
  define_key("\033[1;5A", kCtrlUp);
  define_key("\033[1;5B", kCtrlDown);
  define_key("\033[1;5H", kCtrlHome);
  define_key("\033[1;5F", kCtrlEnd);
}

// endwin restores the terminal while the screen still exists; only then can delscreen free it.
Terminal::~Terminal() {
  endwin();
  delscreen(screen_);
}

// Reading clears the flag, so a signal is handed over once.
std::optional<int> Terminal::TakeSignal() noexcept {
  const int signal = ending_signal;
  ending_signal = 0;
  if (signal == 0) return std::nullopt;
  return signal;
}

// Nothing is returned both when the wait runs out and when a read is interrupted; ReadKey tells a
// signal by the flag instead. The kind is kept beside the code because the numbers overlap: in
// ncurses KEY_UP is 259, which is also the character U+0103.
std::optional<Terminal::Key> Terminal::NextKey() {
  wint_t code = 0;
  const int kind = get_wch(&code);
  if (kind == ERR) return std::nullopt;
  return Key{static_cast<int>(code), kind == KEY_CODE_YES};
}

// Polls without waiting, then restores the constructor's 250 ms wait. Were it left at 0, ReadKey
// would spin while no key comes.
std::optional<Terminal::Key> Terminal::KeyTyped() {
  timeout(0);
  const std::optional<Key> key = NextKey();
  timeout(250);
  return key;
}

// The title, the grid's titles and the status line take three rows, so 24 lines leave 21. LINES
// belongs to curses and holds the screen's height only once a Terminal has started it.
int Terminal::WindowRows() noexcept { return std::max(LINES - kTitleRows - 1, 0); }

// Keys queued during long work come first, in the order typed, even with a signal pending.
// Otherwise it waits until a key comes or the flag is set, and only the flag makes it return
// nothing.
std::optional<Terminal::Key> Terminal::ReadKey() {
  if (!typed_.empty()) {
    const Key key = typed_.front();
    typed_.pop_front();
    return key;
  }
  while (ending_signal == 0) {
    if (const std::optional<Key> key = NextKey()) return key;
  }
  return std::nullopt;
}

void Terminal::ShowProgress(std::string_view what, std::int64_t done, std::int64_t total) {
  // Esc and Ctrl+C cancel; other keys wait for the work to end.
  while (const std::optional<Key> key = KeyTyped()) {
    if (!key->function && (key->code == kEscape || key->code == kCtrlC)) {
      // Keys queued before the cancel go with it; left there, they would act on a table the
      // cancelled work never changed.
      typed_.clear();
      throw Cancelled();
    }
    typed_.push_back(*key);
  }
  // The flag stays set, so the work unwinds as if cancelled and the next ReadKey that finds the
  // queue empty ends the loop.
  if (ending_signal != 0) throw Cancelled();
  const std::int64_t now = NowMs();
  // The first and the last report are drawn whatever the time; one between them is skipped within
  // 100 ms of the last drawn. This stands after the key and signal checks, so a skipped report can
  // still cancel.
  if (done != 0 && done != total && now - last_progress_ < kProgressEveryMs) return;
  last_progress_ = now;
  std::string line(what);
  line += "...";
  if (total > 0) {  // work that tells no count cannot be cancelled once under way
    line += ' ';
    // Multiplied before dividing, since these are integers: 50 of 200 gives 25, where 50 / 200
    // would already be 0.
    line += std::to_string(done * 100 / total);
    line += "%   (Esc cancels)";
  }
  PutLine(LINES - 1, line, A_REVERSE);
  refresh();
}

void Terminal::PutLine(int y, std::string_view text, attr_t attributes) {
  if (y < 0 || y >= LINES) return;
  std::wstring wide = Wide(text);
  // Cut where the characters fill the screen's width; the rest of the row blank.
  int width = 0;
  std::size_t fits = 0;
  for (; fits < wide.size(); ++fits) {
    // wcwidth gives -1 for what cannot be printed, counted here as no cells. A character two cells
    // wide that would begin in the last column is left out, and the padding fills that cell.
    const int cells = std::max(wcwidth(wide[fits]), 0);
    if (width + cells > COLS) break;
    width += cells;
  }
  wide.resize(fits);
  wide.append(static_cast<std::size_t>(std::max(COLS - width, 0)), L' ');
  attr_set(attributes, 0, nullptr);
  // The last cell of the last row cannot be written without scrolling: left out.
  const int cells = y == LINES - 1 ? COLS - 1 : COLS;
  mvaddnwstr(y, 0, wide.c_str(), std::max(cells, 0));
  attr_set(A_NORMAL, 0, nullptr);
}

// A given `status` replaces the browser's own status line. left_ is kept from one drawing to the
// next, so the view shifts sideways only when the current column would not show.
void Terminal::Draw(Browser& browser, const std::string* status) {
  platform::TDBGrid& grid = browser.Grid();
  grid.SetVisibleRowCount(WindowRows());
  const std::vector<std::string> lines = Lines(grid.RenderText());
  // Where each column starts in a line past its two marks, so that the current one shows.
  const std::vector<platform::TColumn> columns = grid.Columns().All();
  int start = 0;
  int current_start = 0;
  int current_width = 0;
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
    const int width = columns[static_cast<std::size_t>(c)].Width;
    if (c == browser.CurrentColumn()) {
      current_start = start;
      current_width = width + 1;
    }
    start += width + 1;
  }
  const int room = std::max(COLS - 2, 1);
  if (current_start < left_) left_ = current_start;
  // With 80 columns the room is 78: a column starting at 70 with a width of 21 ends at 91, so
  // left_ becomes 13. One wider than the room is shown from its start, by the min.
  if (current_start + current_width > left_ + room) {
    left_ = std::min(current_start, current_start + current_width - room);
  }
  erase();
  PutLine(0, browser.Title(), A_BOLD);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // The two marks stay in place and only the text after them shifts; a line that ends before
    // left_ shows its marks alone.
    const std::string shown =
        line.substr(0, 2) + (line.size() > 2 + static_cast<std::size_t>(left_)
                                 ? line.substr(2 + static_cast<std::size_t>(left_))
                                 : std::string());
    attr_t attributes = A_NORMAL;
    if (i > 0 && line[0] == '>') attributes |= A_REVERSE;
    if (i > 0 && line.size() > 1 && line[1] == '*') attributes |= A_BOLD;
    const int y = static_cast<int>(i) + 1;
    if (y >= LINES - 1) break;
    PutLine(y, shown, attributes);
    if (i == 0) {
      // The current column's title underlined.
      const int x = 2 + current_start - left_ + 1;
      // mvchgat changes cells already on the screen, so it has to follow PutLine. current_width
      // counts one cell more than the column's Width, hence the 1 taken off.
      if (x < COLS) mvchgat(y, x, std::min(current_width - 1, COLS - x), A_UNDERLINE, 0, nullptr);
    }
  }
  PutLine(LINES - 1, status != nullptr ? *status : browser.Status(), A_REVERSE);
  refresh();
}

// Returns the text at Enter, even when empty, and nothing at Esc, Ctrl+C or a signal, so that the
// caller can tell an empty answer from a cancelled question.
std::optional<std::string> Terminal::Prompt(std::string_view question) {
  std::string text;
  curs_set(1);
  for (;;) {
    PutLine(LINES - 1, std::string(question) + text, A_REVERSE);
    // PutLine leaves the cursor after its padding, so it is moved back to the end of the text.
    move(LINES - 1,
         std::min(static_cast<int>(Wide(std::string(question) + text).size()), COLS - 1));
    refresh();
    const std::optional<Key> key = ReadKey();
    if (!key || (!key->function && (key->code == kEscape || key->code == kCtrlC))) break;
    if ((key->function && key->code == KEY_ENTER) ||
        (!key->function && (key->code == '\r' || key->code == '\n'))) {
      curs_set(0);
      return text;
    }
    // Backspace may arrive as a function key or as the character 127 or 8, depending on the
    // terminal.
    if ((key->function && key->code == KEY_BACKSPACE) ||
        (!key->function && (key->code == 127 || key->code == 8))) {
      DropLastCharacter(text);
    } else if (!key->function && key->code >= 0x20 && key->code != 127) {
      text += Narrow(static_cast<wchar_t>(key->code));
    }
  }
  curs_set(0);
  return std::nullopt;
}

// Only y agrees. A pending signal counts as a no, and other keys are passed over without an
// answer.
bool Terminal::Confirm(std::string_view question) {
  PutLine(LINES - 1, std::string(question) + " y/n", A_REVERSE);
  refresh();
  for (;;) {
    const std::optional<Key> key = ReadKey();
    if (!key) return false;
    if (key->function) continue;
    if (key->code == 'y' || key->code == 'Y') return true;
    if (key->code == 'n' || key->code == 'N' || key->code == kEscape || key->code == kCtrlC) {
      return false;
    }
  }
}

void Terminal::ShowHelp() {
  erase();
  int y = 0;
  for (const char* line : kHelp) PutLine(y++, line, A_NORMAL);
  refresh();
  ReadKey();
}

void Terminal::Suspend() {
  // ncurses gives the terminal back as the program stops and takes it again as it continues.
  (void)std::raise(SIGTSTP);
  // Other programs may have written on the terminal during the stop, so the next refresh repaints
  // all of it.
  clearok(curscr, TRUE);
}

void Terminal::Click(Browser& browser) {
  MEVENT event{};
  // KEY_MOUSE only announces an event; its place and buttons have to be fetched from the curses
  // queue.
  if (getmouse(&event) != OK) return;
  platform::TDBGrid& grid = browser.Grid();
  if ((event.bstate & BUTTON4_PRESSED) != 0) {
    grid.ScrollBy(-3);
    return;
  }
  if ((event.bstate & BUTTON5_PRESSED) != 0) {
    grid.ScrollBy(3);
    return;
  }
  if ((event.bstate & BUTTON1_PRESSED) == 0) return;
  platform::TShiftState shift;
  if ((event.bstate & BUTTON_SHIFT) != 0) shift = shift + platform::TShiftState{platform::ssShift};
  if ((event.bstate & BUTTON_CTRL) != 0) shift = shift + platform::TShiftState{platform::ssCtrl};
  // Screen row 2 becomes grid row 0; a click on the two rows above reaches the grid as -2 or -1.
  grid.MouseDown(event.y - kTitleRows, shift);
}

// Returns whether the loop goes on; only the quit keys can make it false.
bool Terminal::Act(Browser& browser, Key key) {
  using platform::ssCtrl;
  using platform::ssShift;
  platform::TDBGrid& grid = browser.Grid();
  // Plain moves are sent as Ctrl moves, so that the selection is kept as the help says.
  const auto move = [&](platform::TGridKey to) { grid.KeyDown(to, {ssCtrl}); };
  const auto extend = [&](platform::TGridKey to) { grid.KeyDown(to, {ssShift}); };
  if (key.function) {
    switch (key.code) {
      case KEY_UP:
      case kCtrlUp:
        move(platform::gkUp);
        break;
      case KEY_DOWN:
      case kCtrlDown:
        move(platform::gkDown);
        break;
      case KEY_PPAGE:
        move(platform::gkPageUp);
        break;
      case KEY_NPAGE:
        move(platform::gkPageDown);
        break;
      case KEY_HOME:
      case kCtrlHome:
        move(platform::gkHome);
        break;
      case KEY_END:
      case kCtrlEnd:
        move(platform::gkEnd);
        break;
      case KEY_SR:
        extend(platform::gkUp);
        break;
      case KEY_SF:
        extend(platform::gkDown);
        break;
      case KEY_SPREVIOUS:
        extend(platform::gkPageUp);
        break;
      case KEY_SNEXT:
        extend(platform::gkPageDown);
        break;
      case KEY_SHOME:
        extend(platform::gkHome);
        break;
      case KEY_SEND:
        extend(platform::gkEnd);
        break;
      case KEY_LEFT:
        browser.ChooseColumn(-1);
        break;
      case KEY_RIGHT:
        browser.ChooseColumn(1);
        break;
      case KEY_MOUSE:
        Click(browser);
        break;
      default:
        break;  // KEY_RESIZE among them: the screen is drawn anew
    }
    return true;
  }
  switch (key.code) {
    case ' ':
    case 't':
      grid.KeyDown(platform::gkSpace, {ssCtrl});
      break;
    case 'J':
      extend(platform::gkDown);
      break;
    case 'K':
      extend(platform::gkUp);
      break;
    case kCtrlA:
      grid.KeyDown(platform::gkA, {ssCtrl});
      break;
    case '[':
      browser.Sort(Browser::Order::kAscending);
      break;
    case ']':
      browser.Sort(Browser::Order::kDescending);
      break;
    case '\\':
      browser.Sort(Browser::Order::kRecord);
      break;
    case '/': {
      const std::string field = grid.Columns().Items(browser.CurrentColumn()).FieldName;
      // An empty answer goes to Filter too and lifts the filter; only a cancelled prompt leaves it
      // as it was.
      if (const std::optional<std::string> text =
              Prompt("Show rows whose " + field + " contains: ")) {
        browser.Filter(*text);
      }
      break;
    }
    case 'd': {
      const int count = grid.SelectedRows().Count();
      if (count == 0) {
        browser.SetMessage("no row selected");
      } else if (Confirm("Delete " + std::to_string(count) + (count == 1 ? " row?" : " rows?"))) {
        browser.DeleteSelected();
      }
      break;
    }
    case 'w':
      browser.Write();
      break;
    case '?':
      ShowHelp();
      break;
    case kCtrlZ:
      Suspend();
      break;
    case kCtrlL:
      clearok(curscr, TRUE);
      break;
    case 'q':
    case kCtrlC:
      // With nothing unwritten this is false at once and the loop ends. Otherwise a yes ends it
      // and a no goes on; a signal during the question reads as a no, and Run then stops at its
      // next read.
      return browser.Unwritten() && !Confirm("Quit without writing the changes?");
    default:
      break;
  }
  return true;
}

void Terminal::Run(Browser& browser) {
  for (;;) {
    Draw(browser);
    const std::optional<Key> key = ReadKey();
    // The signal stays in the flag for the caller to take once Run has returned.
    if (!key) return;
    // Drawing and reading stand outside the try, so an exception there leaves Run, while a failed
    // command becomes the message and the loop goes on.
    try {
      if (!Act(browser, *key)) return;
    } catch (const platform::Exception& failure) {
      browser.SetMessage(failure.Message());
    } catch (const std::bad_alloc&) {
      browser.SetMessage("not enough memory");
    }
  }
}

}  // namespace browse
