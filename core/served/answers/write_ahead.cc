#include "core/served/answers/write_ahead.h"

#include <chrono>
#include <thread>
#include <utility>

#include "lib/base/large_buffers.h"
#include "lib/base/shared_bytes.h"

namespace fernwick::servedfront {
namespace {

// The temporary is filled in steps of at least this much.
constexpr size_t kFillStep = size_t{256} << 10;
// How often the task looks how far the parse came.
constexpr auto kFollowEvery = std::chrono::microseconds(100);

}  // namespace

WriteAhead::WriteAhead(const std::string& target, std::shared_ptr<const std::string> page, bool make_buffer)
    : page_(std::move(page)) {
  task_.emplace([this, target, make_buffer] { Run(target, make_buffer); });
}

WriteAhead::~WriteAhead() {
  Parsed();
  task_.reset();
}

void WriteAhead::Run(const std::string& target, bool make_buffer) {
  if (make_buffer) {
    base::ReserveLarge(buffer_, page_->size() + page_->size() / 64 + (64 << 10));
    buffer_.resize(buffer_.capacity());  // (its pages touched)
  }
  buffered_promise_.set_value();
  // (Run on the caller's thread, it would wait for the parse that its
  // caller runs only once it returns: the write makes its own temporary.)
  if (base::Beside::OnCaller()) return;
  temp_.emplace(served::AtomicTemp::Holding(target, base::SharedBytes(page_)));
  if (!*temp_) return;
  // What the parse finds unchanged is written, and goes to the disk, while
  // the parse goes on; ahead of it the rest of the page is written too, to
  // stay in memory, so that the write's bytes past its first edit go into
  // pages the temporary has already (taking fresh ones costs more than
  // writing over them: much more where the system's memory was given back
  // to a host).
  size_t told = 0;
  while (!parsed_.load(std::memory_order_relaxed)) {
    const size_t now = unchanged_.load(std::memory_order_relaxed);
    base::Status filled;
    if (now >= told + kFillStep) {
      filled = (*temp_)->FillTo(now);
      told = now;
    } else if ((*temp_)->filled() < page_->size()) {
      filled = (*temp_)->PrefillTo((*temp_)->filled() + kFillStep);
    } else {
      std::this_thread::sleep_for(kFollowEvery);
    }
    if (!filled) {
      temp_.reset();  // (the write makes its own)
      return;
    }
  }
}

std::string WriteAhead::TakeBuffer() {
  buffered_.wait();
  buffer_.clear();  // (its memory stays)
  return std::move(buffer_);
}

void WriteAhead::Unchanged(size_t before) {
  size_t now = unchanged_.load(std::memory_order_relaxed);
  while (before > now && !unchanged_.compare_exchange_weak(now, before, std::memory_order_relaxed)) {
  }
}

served::AtomicTemp* WriteAhead::Temp(size_t unchanged) {
  Parsed();
  task_.reset();
  if (!temp_ || !*temp_ || !(*temp_)->FillTo(unchanged)) return nullptr;
  return &**temp_;
}

}  // namespace fernwick::servedfront
