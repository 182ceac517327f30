#include "platform/runtime/internal/text_codec.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace platform::text_codec {
namespace {

constexpr char32_t kLastSingleByte = 0xFF;

// Appends `c` to `bytes`, or records it as the first character that does not fit.
void Put(std::string& bytes, Conversion& conversion, char32_t c) {
  if (c <= kLastSingleByte) {
    bytes += static_cast<char>(static_cast<unsigned char>(c));
  } else if (!conversion.unfit) {
    conversion.unfit = c;
  }
}

// Decodes one UTF-8 sequence starting at text[i]; advances i. Returns nullopt when malformed
// (bad lead or continuation byte, overlong form, surrogate, or beyond U+10FFFF).
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int extra;
  char32_t c;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1FU, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0FU, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07U, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  for (; extra > 0; --extra) {
    if (i == text.size()) return std::nullopt;
    const auto next = static_cast<unsigned char>(text[i++]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (next & 0x3FU);
  }
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return c;
}

// Decodes one UTF-16 character starting at text[i]; advances i. Returns nullopt for an unpaired
// surrogate.
std::optional<char32_t> DecodeUtf16(std::u16string_view text, std::size_t& i) {
  const char32_t unit = text[i++];
  if (unit < 0xD800 || unit > 0xDFFF) return unit;
  const bool paired = unit <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF;
  if (!paired) return std::nullopt;
  return 0x10000 + ((unit - 0xD800) << 10) + (text[i++] - 0xDC00U);
}

// ASCII, the common case, is the same in UTF-8 and in single-byte text.
bool IsAscii(std::string_view text) {
  // Eight bytes at a time, none with its top bit set. The tail is read as a word that overlaps
  // bytes already checked (two 4-byte words below eight bytes), not byte by byte; only text of
  // fewer than four bytes is looked at a byte at a time.
  const auto word = [&](std::size_t at, auto bytes) {
    std::memcpy(&bytes, text.data() + at, sizeof bytes);
    return std::uint64_t{bytes};
  };
  constexpr std::uint64_t kTopBits = 0x8080808080808080;
  const std::size_t size = text.size();
  if (size >= 8) {
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      if ((word(i, std::uint64_t{}) & kTopBits) != 0) return false;
    }
    return (word(size - 8, std::uint64_t{}) & kTopBits) == 0;
  }
  if (size >= 4) {
    return ((word(0, std::uint32_t{}) | word(size - 4, std::uint32_t{})) & kTopBits) == 0;
  }
  unsigned bits = 0;
  for (const char c : text) bits |= static_cast<unsigned char>(c);
  return bits < 0x80;
}

void EncodeUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Puts `text`, decoded character by character with `decode`, in `bytes` from `at` on, stopping
// at the first malformed sequence.
template <typename Text, typename Decode>
Conversion DecodeInto(Text text, std::string& bytes, std::size_t at, Decode decode) {
  Conversion conversion;
  bytes.resize(at);
  bytes.reserve(at + text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::optional<char32_t> c = decode(text, i);
    if (!c) {
      conversion.malformed = true;
      break;
    }
    Put(bytes, conversion, *c);
  }
  return conversion;
}

}  // namespace

Conversion AppendFromUtf8(std::string_view text, std::string& bytes) {
  if (IsAscii(text)) {
    bytes.append(text);  // ASCII is the same in both
    return {};
  }
  return DecodeInto(text, bytes, bytes.size(), DecodeUtf8);
}

Conversion AppendFromUtf16(std::u16string_view text, std::string& bytes) {
  static_assert(std::endian::native == std::endian::little, "units are read in words");
  // Text whose every unit fits a byte, the common case, is copied in one pass, four units at a
  // time while their high bytes are all zero.
  const std::size_t at = bytes.size();
  bytes.resize(at + text.size());
  // Through a plain pointer: a store through bytes[] could alias the string's own fields, so the
  // compiler would reload them after every byte.
  char* const out = bytes.data() + at;
  std::size_t copied = 0;
  for (; copied + 4 <= text.size(); copied += 4) {
    std::uint64_t units;
    std::memcpy(&units, text.data() + copied, sizeof units);
    if ((units & 0xFF00FF00FF00FF00) != 0) break;
    // The four low bytes, packed together in memory order and stored at once.
    units = (units | units >> 8) & 0x0000FFFF0000FFFF;
    const auto bytes_of_units = static_cast<std::uint32_t>(units | units >> 16);
    std::memcpy(out + copied, &bytes_of_units, sizeof bytes_of_units);
  }
  for (; copied < text.size() && text[copied] <= kLastSingleByte; ++copied) {
    out[copied] = static_cast<char>(text[copied]);
  }
  if (copied == text.size()) return {};
  return DecodeInto(text, bytes, at, DecodeUtf16);
}

std::string ToUtf8(std::string_view single_byte) {
  std::string out;
  AppendUtf8(single_byte, out);
  return out;
}

void AppendUtf8(std::string_view single_byte, std::string& out) {
  if (IsAscii(single_byte)) {
    out += single_byte;  // the same in both
    return;
  }
  out.reserve(out.size() + single_byte.size() + single_byte.size() / 2);
  for (const char byte : single_byte) EncodeUtf8(out, static_cast<unsigned char>(byte));
}

std::string ToUtf8(std::u16string_view text) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::string out;
  for (std::size_t i = 0; i < text.size();)
    EncodeUtf8(out, DecodeUtf16(text, i).value_or(kReplacement));
  return out;
}

std::string ShowControls(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string CodePointName(char32_t c) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  for (char32_t rest = c; rest != 0 || digits.size() < 4; rest >>= 4) {
    digits.insert(digits.begin(), kHex[rest & 0xF]);
  }
  return "U+" + digits;
}

}  // namespace platform::text_codec
