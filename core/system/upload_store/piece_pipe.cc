#include "core/system/upload_store/piece_pipe.h"

#include <atomic>
#include <system_error>

namespace fernwick::uploads {
namespace {

// Buffers beyond each pipe's minimum, shared by every pipe of the process.
constexpr size_t kSpareBytes = 32 << 20;
std::atomic<size_t> g_spare_used{0};

bool TakeSpare(size_t bytes) {
  size_t used = g_spare_used.load();
  do {
    if (used + bytes > kSpareBytes) return false;
  } while (!g_spare_used.compare_exchange_weak(used, used + bytes));
  return true;
}

}  // namespace

PiecePipe::PiecePipe(std::vector<Consumer> consumers, size_t min_buffers, size_t max_buffers, size_t buffer_size,
                     size_t inline_bytes)
    : buffer_size_(buffer_size),
      min_buffers_(std::max<size_t>(min_buffers, 1)),
      max_buffers_(std::max(max_buffers, std::max<size_t>(min_buffers, 1))),
      consumers_(std::move(consumers)),
      buffers_(std::make_unique<std::unique_ptr<char[]>[]>(max_buffers_)),
      ring_(max_buffers_),
      taken_(consumers_.size(), 0),
      users_(max_buffers_, 0),
      failed_(consumers_.size()),
      inline_left_(inline_bytes) {}

bool PiecePipe::StartThreads() {
  try {
    for (size_t i = 0; i < consumers_.size(); ++i) threads_.emplace_back([this, i] { Run(i); });
    return true;
  } catch (const std::system_error&) {
    {
      std::lock_guard lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    stop_ = false;
    return false;
  }
}

PiecePipe::~PiecePipe() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : threads_) t.join();
  g_spare_used -= spare_ * buffer_size_;
}

void PiecePipe::MakeBuffer() {
  if (made_ >= max_buffers_) return;
  if (made_ >= min_buffers_) {
    if (!TakeSpare(buffer_size_)) return;
    ++spare_;
  }
  buffers_[made_] = std::make_unique_for_overwrite<char[]>(buffer_size_);
  free_.push_back(made_++);
}

std::span<char> PiecePipe::Next() {
  if (current_ == SIZE_MAX) {
    std::unique_lock lk(mu_);
    if (free_.empty()) MakeBuffer();
    cv_.wait(lk, [&] { return !free_.empty(); });
    current_ = free_.back();
    free_.pop_back();
  }
  return {buffers_[current_].get(), buffer_size_};
}

void PiecePipe::Commit(size_t n) {
  std::span<char> buf = Next();
  const std::string_view piece(buf.data(), std::min(n, buf.size()));
  if (threads_.empty() && piece.size() > inline_left_ && !StartThreads()) inline_left_ = SIZE_MAX;
  if (threads_.empty()) {
    inline_left_ -= piece.size();
    for (size_t i = 0; i < consumers_.size(); ++i) {
      if (failed_[i]) continue;
      if (auto done = consumers_[i](piece); !done) failed_[i] = done.error();
    }
    return;  // the buffer stays the caller's
  }
  {
    std::lock_guard lk(mu_);
    ring_[committed_ % max_buffers_] = Piece{current_, piece.size()};
    users_[current_] = consumers_.size();
    ++committed_;
    current_ = SIZE_MAX;
  }
  cv_.notify_all();
}

base::Status PiecePipe::Wait(size_t i) {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return stop_ || taken_[i] == committed_; });
  if (failed_[i]) return base::Fail(*failed_[i]);
  return {};
}

void PiecePipe::Run(size_t i) {
  std::unique_lock lk(mu_);
  for (;;) {
    cv_.wait(lk, [&] { return stop_ || taken_[i] < committed_; });
    if (stop_) return;
    const Piece p = ring_[taken_[i] % max_buffers_];
    const bool skip = failed_[i].has_value();
    lk.unlock();
    base::Status done = skip ? base::Status() : consumers_[i](std::string_view(buffers_[p.buffer].get(), p.bytes));
    lk.lock();
    if (!done && !failed_[i]) failed_[i] = done.error();
    ++taken_[i];
    if (--users_[p.buffer] == 0) free_.push_back(p.buffer);
    cv_.notify_all();
  }
}

}  // namespace fernwick::uploads
