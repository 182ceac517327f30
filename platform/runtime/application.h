#pragma once

// The application object of a program built on the platform. A console program has no windows
// and runs no message loop, so there is nothing for the object to prepare or hold.

namespace platform {

class TApplication {
 public:
  TApplication() = default;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Prepares the application for use: nothing, for a console program. Calling it again changes
  // nothing.
  void Initialize() noexcept {}
};

// The program's one application object, in existence from start-up to the end of the process.
extern TApplication Application;

}  // namespace platform
