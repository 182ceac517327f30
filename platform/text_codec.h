#pragma once

#include <optional>
#include <string>
#include <string_view>

// Conversions between the platform's single-byte text (ISO 8859-1: each byte is the code point
// of the same value) and Unicode text. Internal to the layer.

namespace platform::text_codec {

// The result of turning a Unicode text into single-byte text.
struct SingleByteText {
  std::string bytes;              // the text, when every character fits
  std::optional<char32_t> unfit;  // the first character that has no single-byte form
  bool malformed = false;         // the input is not well-formed UTF-8 / UTF-16
  bool Ok() const { return !unfit && !malformed; }
};

SingleByteText FromUtf8(std::string_view text);
SingleByteText FromUtf16(std::u16string_view text);

// Single-byte text as UTF-8.
std::string ToUtf8(std::string_view single_byte);
// UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD (for showing text in messages).
std::string ToUtf8(std::u16string_view text);

// The lower-case form of a single-byte character; characters without one map to themselves.
inline unsigned char FoldCase(unsigned char c) {
  const bool upper_ascii = c >= 'A' && c <= 'Z';
  const bool upper_latin = c >= 0xC0 && c <= 0xDE && c != 0xD7;
  return (upper_ascii || upper_latin) ? static_cast<unsigned char>(c + 0x20) : c;
}

// `text` with each control character (below 0x20, and 0x7F) shown as \xNN, so that a message
// holding it stays on one line.
std::string ShowControls(std::string_view text);

// "U+00E9": how a character is named in messages.
std::string CodePointName(char32_t c);

}  // namespace platform::text_codec
