// DigestPipe: the HMAC-SHA256 of an upload, computed on a thread of its own
// while the upload is still being received and written, so that digesting
// overlaps with reading the request and with the disk's writing.
//
// The pipe owns a fixed ring of buffers: the caller fills the buffer Next
// gives, writes it where it goes, and hands it over with Commit; the thread
// digests it and gives the buffer back. At most `buffers` pieces are in
// flight, so a slow digest holds up the caller instead of growing memory.
// When no thread can be started the digest is computed in Commit.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/base/crypto.h"

namespace fernwick::uploads {

class DigestPipe {
 public:
  DigestPipe(std::string_view key, size_t buffers, size_t buffer_size);
  // Stops the thread (pieces not yet digested are dropped) and joins it.
  ~DigestPipe();
  DigestPipe(const DigestPipe&) = delete;
  DigestPipe& operator=(const DigestPipe&) = delete;

  // The buffer to fill with the next piece; waits while every buffer is
  // still being digested. The same buffer until Commit.
  std::span<char> Next();
  // Hands the first n bytes of Next's buffer to the digest.
  void Commit(size_t n);
  // The MAC, in lower-case hexadecimal, of every piece committed; waits for
  // the thread to digest them. Call once, after the last Commit.
  std::string FinalHex();

 private:
  void Run();

  const size_t buffer_size_;
  const size_t max_buffers_;
  // Each slot is set once, under mu_, before its buffer is first handed out.
  std::unique_ptr<std::unique_ptr<char[]>[]> buffers_;
  size_t made_ = 0;  // buffers made so far; guarded by mu_
  base::HmacSha256Hasher mac_;  // the thread's while it runs

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<size_t> free_;                    // guarded by mu_
  std::deque<std::pair<size_t, size_t>> full_;  // (buffer, bytes), guarded by mu_
  bool closing_ = false;                        // no more pieces; guarded by mu_
  bool done_ = false;                           // the thread digested them all; guarded by mu_
  bool stop_ = false;                           // drop what is left; guarded by mu_
  size_t current_ = SIZE_MAX;                   // the caller's buffer, when it holds one; the caller's alone
  std::thread thread_;                          // not joinable: digest in Commit
};

}  // namespace fernwick::uploads
