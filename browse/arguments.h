#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "browse/browser.h"

// The program's command line.

namespace browse {

inline constexpr std::string_view kUsage =
    "usage: selection-browse [--print] FILE\n"
    "       selection-browse [--print] DATABASE TABLE\n"
    "       selection-browse --make-sample FILE N\n"
    "       selection-browse --help | --version\n";

struct Arguments {
  enum class Action { kBrowse, kPrint, kMakeSample, kHelp, kVersion };
  Action action = Action::kBrowse;
  Source source;            // kBrowse, kPrint
  std::string sample_file;  // kMakeSample
  std::int64_t sample_rows = 0;
};

// A command line the program does not take; its message says why, in one line.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The arguments after the program's name. Raises UsageError.
Arguments ParseArguments(std::span<const std::string_view> arguments);

}  // namespace browse
