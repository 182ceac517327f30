// Steps that must all run: each runs whatever the others raised, and the first failure travels.

#include "platform/runtime/first_failure.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/runtime/exception.h"
#include "tests/support/expect_raise.h"

namespace {

TEST(FirstFailure, EveryStepRunsAndTheFirstFailureTravels) {
  std::string ran;
  platform::FirstFailure failure;
  failure.Run([&] { ran += "a"; });
  failure.Run([&] {
    ran += "b";
    throw platform::EDatabaseError("the cause");
  });
  failure.Run([&] {
    ran += "c";
    throw std::runtime_error("a later failure");
  });
  failure.Run([&] { ran += "d"; });
  EXPECT_EQ(ran, "abcd");
  EXPECT_RAISE(failure.Rethrow(), EDatabaseError, "the cause");
}

TEST(FirstFailure, StepsThatRaiseNothingLeaveNothingToRaise) {
  platform::FirstFailure failure;
  failure.Run([] {});
  EXPECT_NO_THROW(failure.Rethrow());
  // A failure outside the platform's family travels as it is.
  failure.Run([] { throw std::bad_alloc(); });
  EXPECT_THROW(failure.Rethrow(), std::bad_alloc);
}

}  // namespace
