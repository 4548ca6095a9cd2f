// For tests whose bytes on the wire matter (event streams, answers read
// piece by piece): one connection to 127.0.0.1:port that writes what it is
// given and keeps all it has read. Each read waits at most a minute, a
// safety net against a hang and never a pass condition.
#pragma once

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "lib/base/context.h"
#include "lib/http/conn.h"
#include "lib/http/dial.h"

namespace http {

class RawConnForTest {
 public:
  // Connects (a failure fails the test; reads then answer false).
  explicit RawConnForTest(int port) {
    auto c = DialTCP("127.0.0.1", port, base::Background(), {});
    EXPECT_TRUE(c.has_value()) << c.error().message();
    if (c) conn_ = std::move(*c);
  }
  // Connects and writes request (a failure fails the test).
  RawConnForTest(int port, std::string_view request) : RawConnForTest(port) { EXPECT_TRUE(Write(request)); }

  // Writes all of bytes; false when the connection took less (a peer that
  // answered and closed before the end).
  bool Write(std::string_view bytes) { return conn_ && conn_->Write(bytes).has_value(); }
  // Reads until data() holds one of texts (true) or the stream ends first
  // (false).
  bool ReadUntil(std::initializer_list<std::string_view> texts) {
    for (;;) {
      for (std::string_view t : texts) {
        if (data_.find(t) != std::string::npos) return true;
      }
      if (!ReadMore()) return false;
    }
  }
  bool ReadUntil(std::string_view text) { return ReadUntil(std::initializer_list<std::string_view>{text}); }
  // Reads what has come onto data(); false at the stream's end, on an error
  // or after the minute's wait.
  bool ReadMore() {
    if (!conn_) return false;
    char buf[65536];
    conn_->SetReadDeadline(std::chrono::steady_clock::now() + std::chrono::minutes(1));
    auto n = conn_->Read(buf, sizeof buf);
    if (!n || *n == 0) return false;
    data_.append(buf, *n);
    return true;
  }
  // All read so far, less what Consume took.
  const std::string& data() const { return data_; }
  // Drops the first n bytes of data() (a piece read and checked).
  void Consume(size_t n) { data_.erase(0, n); }

 private:
  std::unique_ptr<Conn> conn_;
  std::string data_;
};

}  // namespace http
