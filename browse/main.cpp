// selection-browse: browse, sort, filter, select and delete the rows of a table file or of a
// SQLite table, in a terminal. See its manual page.

#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browse/arguments.h"
#include "browse/browser.h"
#include "browse/sample.h"
#include "browse/terminal.h"
#include "platform/runtime/exception.h"

namespace {

constexpr int kFailed = 1;
constexpr int kMisused = 2;
// --print's window: the rows a 24-line terminal shows.
constexpr int kPrintedRows = 21;

int Fail(std::string_view why) {
  std::cerr << "selection-browse: " << why << '\n';
  return kFailed;
}

int Print(const browse::Source& source) {
  browse::Browser browser(source, [](std::string_view, std::int64_t, std::int64_t) {});
  browser.Grid().SetVisibleRowCount(kPrintedRows);
  std::cout << browser.Grid().RenderText() << std::flush;
  return std::cout ? 0 : Fail("standard output cannot be written");
}

int Browse(const browse::Source& source) {
  std::optional<int> signal;
  bool cancelled = false;
  {
    browse::Terminal terminal;
    try {
      {
        // The beginning at once, while the whole loads behind its progress.
        browse::Browser beginning(source,
                                  browse::Browser::FirstRecords{browse::Terminal::WindowRows()});
        const std::string loading = beginning.Doing() + "...";
        terminal.Draw(beginning, &loading);
      }
      browse::Browser browser(source,
                              [&](std::string_view what, std::int64_t done, std::int64_t total) {
                                terminal.ShowProgress(what, done, total);
                              });
      terminal.Run(browser);
    } catch (const browse::Cancelled&) {
      cancelled = true;  // as it opened: nothing to browse
    }
    signal = browse::Terminal::TakeSignal();
  }
  if (signal) {
    // Ended by the signal, as the shell expects, now that the terminal is given back.
    // Should the signal not end it after all, it ends with the status a shell gives one.
    (void)std::signal(*signal, SIG_DFL);
    (void)std::raise(*signal);
    return 128 + *signal;
  }
  return cancelled ? Fail("cancelled before the table was read") : 0;
}

int Run(int argc, char** argv) {
  std::vector<std::string_view> given(argv + 1, argv + argc);
  browse::Arguments arguments;
  try {
    arguments = browse::ParseArguments(given);
  } catch (const browse::UsageError& wrong) {
    std::cerr << "selection-browse: " << wrong.what() << '\n' << browse::kUsage;
    return kMisused;
  }
  switch (arguments.action) {
    case browse::Arguments::Action::kHelp:
      std::cout << browse::kUsage
                << "\nBrowse the rows of a table file, or of a table of a SQLite database, in a\n"
                   "terminal: sort, filter, select and delete them. Press ? in it for the keys.\n"
                   "--print writes the first screen of rows instead; --make-sample writes a\n"
                   "table file of N rows to try it on.\n";
      return 0;
    case browse::Arguments::Action::kVersion:
      std::cout << "selection-browse " SELECTION_BROWSE_VERSION "\n";
      return 0;
    case browse::Arguments::Action::kMakeSample:
      browse::MakeSample(arguments.sample_file, arguments.sample_rows);
      return 0;
    case browse::Arguments::Action::kPrint:
      return Print(arguments.source);
    case browse::Arguments::Action::kBrowse:
      if (isatty(STDOUT_FILENO) == 0 || isatty(STDIN_FILENO) == 0) {
        std::cerr << "selection-browse: standard input and output must be a terminal (--print "
                     "writes the first rows instead)\n";
        return kMisused;
      }
      return Browse(arguments.source);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The person's locale, for UTF-8 on the terminal; in the C locale what is not ASCII shows '?'.
  (void)std::setlocale(LC_ALL, "");
  try {
    return Run(argc, argv);
  } catch (const platform::Exception& failure) {
    return Fail(failure.Message());
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  } catch (const std::exception& failure) {
    return Fail(failure.what());
  }
}
