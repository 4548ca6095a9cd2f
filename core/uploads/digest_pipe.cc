#include "core/uploads/digest_pipe.h"

#include <system_error>

namespace fernwick::uploads {

DigestPipe::DigestPipe(std::string_view key, size_t buffers, size_t buffer_size)
    : buffer_size_(buffer_size), max_buffers_(std::max<size_t>(buffers, 1)), mac_(key) {
  buffers_ = std::make_unique<std::unique_ptr<char[]>[]>(max_buffers_);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread to spare: Commit digests each piece itself.
  }
}

DigestPipe::~DigestPipe() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::span<char> DigestPipe::Next() {
  if (current_ == SIZE_MAX) {
    std::unique_lock lk(mu_);
    // Buffers are made as they are first needed, so that a small upload
    // takes little memory.
    if (free_.empty() && made_ < max_buffers_) {
      buffers_[made_] = std::make_unique_for_overwrite<char[]>(buffer_size_);
      free_.push_back(made_++);
    }
    cv_.wait(lk, [&] { return !free_.empty(); });
    current_ = free_.back();
    free_.pop_back();
  }
  return {buffers_[current_].get(), buffer_size_};
}

void DigestPipe::Commit(size_t n) {
  std::span<char> buf = Next();
  if (!thread_.joinable()) {
    mac_.Update(std::string_view(buf.data(), n));
    return;  // the buffer stays the caller's
  }
  {
    std::lock_guard lk(mu_);
    full_.emplace_back(current_, n);
    current_ = SIZE_MAX;
  }
  cv_.notify_all();
}

std::string DigestPipe::FinalHex() {
  if (thread_.joinable()) {
    std::unique_lock lk(mu_);
    closing_ = true;
    cv_.notify_all();
    cv_.wait(lk, [&] { return done_; });
  }
  return mac_.FinalHex();
}

void DigestPipe::Run() {
  std::unique_lock lk(mu_);
  for (;;) {
    cv_.wait(lk, [&] { return stop_ || closing_ || !full_.empty(); });
    if (stop_) return;
    if (full_.empty()) {  // closing, and everything digested
      done_ = true;
      cv_.notify_all();
      return;
    }
    auto [index, n] = full_.front();
    full_.pop_front();
    lk.unlock();
    mac_.Update(std::string_view(buffers_[index].get(), n));
    lk.lock();
    free_.push_back(index);
    cv_.notify_all();
  }
}

}  // namespace fernwick::uploads
