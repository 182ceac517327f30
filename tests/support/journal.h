#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/data_source.h"

// A journal of what tests' objects were told, and a data link that writes into it.

namespace test_support {

class Journal {
 public:
  void Add(std::string event) { events_.push_back(std::move(event)); }
  const std::vector<std::string>& Events() const { return events_; }
  // The events that start with any of `prefixes`, in order.
  std::vector<std::string> Only(std::initializer_list<std::string_view> prefixes) const {
    std::vector<std::string> kept;
    for (const std::string& event : events_) {
      for (const std::string_view prefix : prefixes) {
        if (event.starts_with(prefix)) {
          kept.push_back(event);
          break;
        }
      }
    }
    return kept;
  }

 private:
  std::vector<std::string> events_;
};

// A link that writes what it is told into the journal: "link active", "link inactive",
// "link scrolled", "link changed".
class JournalingLink final : public platform::TDataLink {
 public:
  explicit JournalingLink(Journal& journal) : journal_(journal) {}

 protected:
  void ActiveChanged() noexcept override { Add(Active() ? "link active" : "link inactive"); }
  void DataSetScrolled() noexcept override { Add("link scrolled"); }
  void DataSetChanged() noexcept override { Add("link changed"); }
  void RecordsDeleted(std::span<const std::int64_t> orders) noexcept override {
    Add(orders.size() == 1 ? "link deleted 1" : "link deleted many");
  }

 private:
  void Add(const char* event) noexcept {
    try {
      journal_.Add(event);
    } catch (...) {  // NOLINT(bugprone-empty-catch): a test journal out of memory loses a line
    }
  }
  Journal& journal_;
};

}  // namespace test_support
