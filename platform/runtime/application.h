#pragma once

// The application object of a program built on the platform. A console program has no windows
// and runs no message loop; the object only records that the program has prepared it.

namespace platform {

class TApplication {
 public:
  TApplication() = default;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Prepares the application for use. Calling it again changes nothing.
  void Initialize() noexcept { initialized_ = true; }
  bool Initialized() const noexcept { return initialized_; }

 private:
  bool initialized_ = false;
};

// The program's one application object, in existence from start-up to the end of the process.
extern TApplication Application;

}  // namespace platform
