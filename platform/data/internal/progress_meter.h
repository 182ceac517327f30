#pragma once

#include <cstdint>
#include <functional>
#include <limits>

namespace platform {

// Internal to the data layer (used by it and the layers above it; never installed).
//
// Tells a long operation's progress handler (TDataSet::SetOnProgress) how far the operation has
// come: with 0 done as it starts, then each time another kStride units are done, and with every
// unit done by Finish, which the operation calls before it takes effect. With no handler, or no
// work to count, it tells nothing and costs a comparison a step. What the handler raises travels
// on from the call that told it, so that the operation is refused there.
class ProgressMeter {
 public:
  // TProgressEvent (data_set.h), named here so that the view's sort needs no data set.
  using Handler = std::function<void(std::int64_t done, std::int64_t total)>;
  static constexpr std::int64_t kStride = std::int64_t{1} << 16;

  ProgressMeter(const Handler& handler, std::int64_t total)
      : handler_(total > 0 ? &handler : nullptr), total_(total) {
    if (handler_ != nullptr && !*handler_) handler_ = nullptr;
    if (handler_ == nullptr) return;
    next_ = kStride;
    (*handler_)(0, total_);
  }
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  // `units` more done.
  void Add(std::int64_t units) {
    done_ += units;
    if (done_ >= next_) Tell();
  }
  // Every unit done; tells the handler once.
  void Finish() {
    if (handler_ == nullptr) return;
    done_ = total_;
    next_ = kNever;
    (*handler_)(total_, total_);
  }

 private:
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

  void Tell() {
    // The last call is Finish's, whatever the estimate of the work made of it.
    if (done_ >= total_) {
      next_ = kNever;
      return;
    }
    next_ = (done_ / kStride + 1) * kStride;
    (*handler_)(done_, total_);
  }

  const Handler* handler_;
  std::int64_t total_;
  std::int64_t done_ = 0;
  std::int64_t next_ = kNever;
};

}  // namespace platform
