#pragma once

#include <gtest/gtest.h>

#include <string>

namespace test_support {

// Fails the test unless `action` raises a `Failure` whose Message() is `message`.
template <typename Failure, typename Action>
void ExpectRaise(Action action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no failure; expected: " << message;
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Message(), message);
  }
}

}  // namespace test_support
