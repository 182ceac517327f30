#include "platform/columns.h"

#include "platform/text_codec.h"

namespace platform::columns {
namespace {

// REQUIRES: value.size() == key.size().
bool SameText(std::string_view value, std::string_view key, bool ignore_case) noexcept {
  if (!ignore_case) return value == key;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (text_codec::FoldCase(static_cast<unsigned char>(value[i])) !=
        text_codec::FoldCase(static_cast<unsigned char>(key[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

void IntegerColumn::Append(const FieldValue& value) {
  const auto* integer = std::get_if<std::int32_t>(&value);
  values_.push_back(integer == nullptr ? 0 : *integer);
  try {
    null_.push_back(integer == nullptr);
  } catch (...) {
    values_.pop_back();
    throw;
  }
}

void IntegerColumn::DropLast() noexcept {
  values_.pop_back();
  null_.pop_back();
}

FieldData IntegerColumn::Get(std::size_t record) const noexcept {
  if (null_[record]) return std::monostate{};
  return values_[record];
}

bool IntegerColumn::Matches(std::size_t record, const FieldValue& key) const noexcept {
  const auto* wanted = std::get_if<std::int32_t>(&key);
  if (wanted == nullptr) return null_[record];
  return !null_[record] && values_[record] == *wanted;
}

std::size_t IntegerColumn::Find(const FieldValue& key, std::size_t start) const noexcept {
  const std::size_t count = values_.size();
  if (const auto* wanted = std::get_if<std::int32_t>(&key)) {
    for (std::size_t r = start; r < count; ++r) {
      if (values_[r] == *wanted && !null_[r]) return r;
    }
    return count;
  }
  for (std::size_t r = start; r < count; ++r) {
    if (null_[r]) return r;
  }
  return count;
}

void StringColumn::Append(const FieldValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  const std::size_t old_size = bytes_.size();
  try {
    if (text != nullptr) bytes_ += *text;
    ends_.push_back(bytes_.size());
    null_.push_back(text == nullptr);
  } catch (...) {
    bytes_.resize(old_size);
    if (ends_.size() > null_.size()) ends_.pop_back();
    throw;
  }
}

void StringColumn::DropLast() noexcept {
  ends_.pop_back();
  null_.pop_back();
  bytes_.resize(ends_.empty() ? 0 : ends_.back());
}

std::string_view StringColumn::Text(std::size_t record) const noexcept {
  const std::size_t begin = record == 0 ? 0 : ends_[record - 1];
  return std::string_view(bytes_).substr(begin, ends_[record] - begin);
}

FieldData StringColumn::Get(std::size_t record) const noexcept {
  if (null_[record]) return std::monostate{};
  return Text(record);
}

bool StringColumn::Matches(std::size_t record, const FieldValue& key,
                           TLocateOptions options) const noexcept {
  const auto* wanted = std::get_if<std::string>(&key);
  if (wanted == nullptr || null_[record]) return wanted == nullptr && null_[record];
  std::string_view text = Text(record);
  if (options.Contains(loPartialKey)) text = text.substr(0, wanted->size());
  return text.size() == wanted->size() &&
         SameText(text, *wanted, options.Contains(loCaseInsensitive));
}

std::size_t StringColumn::Find(const FieldValue& key, std::size_t start,
                               TLocateOptions options) const noexcept {
  const std::size_t count = ends_.size();
  const auto* wanted = std::get_if<std::string>(&key);
  if (wanted == nullptr) {
    for (std::size_t r = start; r < count; ++r) {
      if (null_[r]) return r;
    }
    return count;
  }
  const bool partial = options.Contains(loPartialKey);
  const bool ignore_case = options.Contains(loCaseInsensitive);
  const std::string_view key_text = *wanted;
  std::size_t begin = start == 0 ? 0 : ends_[start - 1];
  for (std::size_t r = start; r < count; ++r) {
    const std::size_t end = ends_[r];
    const std::size_t length = end - begin;
    if (length == key_text.size() || (partial && length > key_text.size())) {
      const std::string_view text(bytes_.data() + begin, key_text.size());
      if (SameText(text, key_text, ignore_case) && !null_[r]) return r;
    }
    begin = end;
  }
  return count;
}

}  // namespace platform::columns
