#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

// EXPECT_RAISE(statement, Class, message): fails the test unless `statement` raises a
// platform::Class whose ClassName() is "Class" and whose Message() is `message`, both checked
// together. A failure of an unrelated class travels on and fails the test as an error.

namespace test_support {

// The function behind EXPECT_RAISE; gives back the failure raised, so that a test can check
// what else it carries.
template <typename Failure, typename Action>
std::optional<Failure> ExpectRaise(Action action, std::string_view class_name,
                                   const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no failure; expected " << class_name << ": " << message;
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.ClassName(), class_name);
    EXPECT_EQ(failure.Message(), message);
    return failure;
  }
  return std::nullopt;
}

}  // namespace test_support

#define EXPECT_RAISE(statement, Class, message) \
  ::test_support::ExpectRaise<::platform::Class>([&] { statement; }, #Class, message)
