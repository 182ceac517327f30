#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// Internal to the runtime layer (used by it and the layers above it; never installed).
//
// Conversions between the platform's single-byte text (ISO 8859-1: each byte is the code point
// of the same value) and Unicode text.

namespace platform::text_codec {

// How turning a Unicode text into single-byte text went.
struct Conversion {
  std::optional<char32_t> unfit;  // the first character that has no single-byte form
  bool malformed = false;         // the input is not well-formed UTF-8 / UTF-16
  bool Ok() const { return !unfit && !malformed; }
};

// Appends `text` as single-byte text to `bytes`, so that a caller can convert straight into the
// place the text is kept; what was appended is meaningful only when the conversion is Ok().
Conversion AppendFromUtf8(std::string_view text, std::string& bytes);
Conversion AppendFromUtf16(std::u16string_view text, std::string& bytes);

// Single-byte text as UTF-8; appended to `out`, reusing its room.
std::string ToUtf8(std::string_view single_byte);
void AppendUtf8(std::string_view single_byte, std::string& out);
// UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD (for showing text in messages).
std::string ToUtf8(std::u16string_view text);

// The lower-case form of a single-byte character; characters without one map to themselves.
// A table, as searches without case fold every byte they compare or hash.
inline constexpr auto kFoldedCase = [] {
  std::array<unsigned char, 256> folded{};
  for (unsigned c = 0; c < folded.size(); ++c) {
    const bool upper_ascii = c >= 'A' && c <= 'Z';
    const bool upper_latin = c >= 0xC0 && c <= 0xDE && c != 0xD7;
    folded[c] = static_cast<unsigned char>((upper_ascii || upper_latin) ? c + 0x20 : c);
  }
  return folded;
}();
inline unsigned char FoldCase(unsigned char c) { return kFoldedCase[c]; }

// `text` with each control character (below 0x20, and 0x7F) shown as \xNN, so that a message
// holding it stays on one line.
std::string ShowControls(std::string_view text);

// "U+00E9": how a character is named in messages.
std::string CodePointName(char32_t c);

}  // namespace platform::text_codec
