#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/data_set.h"

namespace test_support {

// The calls a progress handler heard: done, then total.
using Calls = std::vector<std::pair<std::int64_t, std::int64_t>>;

// What the handler raises to refuse an operation.
struct Cancelled : std::runtime_error {
  Cancelled() : std::runtime_error("cancelled") {}
};

// Runs `operation` with a handler that raises at its call 0, then 1, and so on, each refused run
// checked to leave `snapshot()` as it was; returns the calls of the first run that completes.
inline Calls RefusedAtEachCall(platform::TDataSet& data_set, const std::function<void()>& operation,
                               const std::function<std::vector<std::string>()>& snapshot) {
  const std::vector<std::string> before = snapshot();
  for (std::size_t refused_at = 0;; ++refused_at) {
    Calls calls;
    data_set.SetOnProgress([&](std::int64_t done, std::int64_t total) {
      calls.emplace_back(done, total);
      if (calls.size() == refused_at + 1) throw Cancelled();
    });
    try {
      operation();
    } catch (const Cancelled&) {
      if (snapshot() == before) continue;
      ADD_FAILURE() << "refused at call " << refused_at << ", it changed the data set";
      return {};
    }
    data_set.SetOnProgress({});
    EXPECT_EQ(calls.size(), refused_at) << "every call refused in turn before the run completes";
    return calls;
  }
}

// Calls that run from 0 to the whole of one total, in order, with some between.
inline void ExpectWholeRun(const Calls& calls, std::int64_t total) {
  ASSERT_GE(calls.size(), 3U);
  EXPECT_EQ(calls.front(), std::make_pair(std::int64_t{0}, total));
  EXPECT_EQ(calls.back(), std::make_pair(total, total));
  for (std::size_t i = 1; i < calls.size(); ++i) {
    EXPECT_LT(calls[i - 1].first, calls[i].first);
    EXPECT_EQ(calls[i].second, total);
  }
}

}  // namespace test_support
