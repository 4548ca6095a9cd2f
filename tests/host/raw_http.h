// Plain HTTP/1.1 over a loopback socket, for requests whose exact bytes
// matter (Host headers, CONNECT, bytes sent behind a request).
#pragma once

#include <map>
#include <string>

namespace fernwick::testing {

// Sends bytes to 127.0.0.1:port and reads until the peer closes (or
// quiet_ms pass without a byte).
std::string RawExchange(int port, const std::string& bytes, int quiet_ms = 15000);

struct RawAnswer {
  int status = 0;
  std::map<std::string, std::string> header;  // lower-case names
  std::string body;                           // de-chunked
  std::string rest;                           // bytes after this answer
};
// Parses one answer from the front of raw.
RawAnswer ParseAnswer(const std::string& raw);
// A GET (or method) with the given Host header, "Connection: close", and
// extra header lines (each ending in "\r\n"); quiet_ms as for RawExchange.
RawAnswer Request(int port, const std::string& host, const std::string& target, const std::string& method = "GET",
                  const std::string& extra = "", int quiet_ms = 15000);

}  // namespace fernwick::testing
