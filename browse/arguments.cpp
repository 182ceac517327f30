/*
 * Turns the command line into one Arguments value, or throws UsageError with a message saying what
 * is wrong. A first pass sorts the words into flags and operands; the flags and the number of
 * operands then settle the action, so options may stand before, between or after operands.
 */
#include "browse/arguments.h"

#include <charconv>
#include <vector>

namespace browse {
namespace {

// The number of rows a sample is to have: digits alone, at most a data set's limit.
std::int64_t RowCount(std::string_view text) {
  constexpr std::int64_t kMostRecords = 2'147'483'647;
  std::int64_t rows = -1;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), rows);
  // Parsing stops at the first character that is no digit, so "12x" is caught by the end check;
  // "-5" parses and fails the sign check, and 2147483648 fits 64 bits but exceeds the limit.
  if (text.empty() || failure != std::errc{} || end != text.data() + text.size() || rows < 0 ||
      rows > kMostRecords) {
    throw UsageError("the number of rows must be a whole number from 0 to " +
                     std::to_string(kMostRecords) + ", not '" + std::string(text) + "'");
  }
  return rows;
}

}  // namespace

Arguments ParseArguments(std::span<const std::string_view> arguments) {
  Arguments parsed;
  std::vector<std::string_view> operands;
  bool options_end = false;
  bool print = false;
  bool make_sample = false;
  for (const std::string_view argument : arguments) {
    // An empty word or a lone "-" is an operand, and after "--" so is everything, which lets a
    // file be named "-x".
    if (options_end || argument.empty() || argument[0] != '-' || argument == "-") {
      operands.push_back(argument);
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "--help" || argument == "-h") {
      // Returns at once, leaving later words unchecked: "--help --bogus" gives help, "--bogus
      // --help" throws.
      parsed.action = Arguments::Action::kHelp;
      return parsed;
    } else if (argument == "--version") {
      parsed.action = Arguments::Action::kVersion;
      return parsed;
    } else if (argument == "--print") {
      print = true;
    } else if (argument == "--make-sample") {
      make_sample = true;
    } else {
      throw UsageError("unknown option '" + std::string(argument) + "'");
    }
  }
  if (make_sample) {
    // Tested after the loop, so the two flags clash in either order.
    if (print) throw UsageError("--make-sample does not go with --print");
    if (operands.size() != 2) throw UsageError("--make-sample takes a file and a number of rows");
    parsed.action = Arguments::Action::kMakeSample;
    parsed.sample_file = operands[0];
    parsed.sample_rows = RowCount(operands[1]);
    return parsed;
  }
  if (operands.size() == 1) {
    parsed.source.file = operands[0];
  } else if (operands.size() == 2) {
    parsed.source.database = operands[0];
    parsed.source.table = operands[1];
  } else {
    throw UsageError(operands.empty() ? "no table file, or database and table, to browse"
                                      : "too many arguments");
  }
  parsed.action = print ? Arguments::Action::kPrint : Arguments::Action::kBrowse;
  return parsed;
}

}  // namespace browse
