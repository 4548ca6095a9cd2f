// A client of one event stream of the running program: sends the request
// over a loopback socket and reads the (chunked) answer as it arrives.
#pragma once

#include <chrono>
#include <map>
#include <string>

namespace fernwick::testing {

class StreamClient {
 public:
  // Sends "GET target" with Host host and the extra header lines (each
  // ending in "\r\n") and reads the status line and headers.
  StreamClient(int port, const std::string& host, const std::string& target, const std::string& extra = "");
  ~StreamClient();
  StreamClient(const StreamClient&) = delete;
  StreamClient& operator=(const StreamClient&) = delete;

  int status() const { return status_; }
  const std::map<std::string, std::string>& header() const { return header_; }
  // Reads until the body received so far holds text after from (at most
  // limit); true when it does. Never waits once the peer closed.
  bool WaitFor(const std::string& text, size_t from = 0, std::chrono::seconds limit = std::chrono::seconds(20));
  // True once the peer closed the stream (waits at most limit).
  bool WaitClosed(std::chrono::seconds limit = std::chrono::seconds(20));
  // The de-chunked body received so far.
  const std::string& body() const { return body_; }

 private:
  // Reads what arrives within the time left; false when nothing more can come.
  bool ReadSome(std::chrono::steady_clock::time_point until);
  void Dechunk();

  int fd_ = -1;
  int status_ = 0;
  bool closed_ = false;
  std::map<std::string, std::string> header_;
  std::string raw_;   // bytes after the headers not yet de-chunked
  std::string body_;
};

}  // namespace fernwick::testing
