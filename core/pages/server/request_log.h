// The request log of a site: one line per request that passed the host gate.
//
// Each line is "<method> <path> <status> <elapsed>", the elapsed time as a
// duration with its unit ("1.25ms", "850µs", "2.5s", "1m0.5s"). Paths of
// token routes are redacted: at the first of the listed prefixes that the
// path begins with, everything after the prefix becomes "<redacted>", so
// neither the token nor later segments (version names, copy ids) reach the
// log. Query strings are never logged.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/system/log/logger.h"
#include "lib/http/handler.h"

namespace fernwick::server {

// The path as the log shows it: token paths redacted, control bytes as
// "\xNN" and a backslash as "\\".
std::string RedactPath(std::string_view path);
// A duration the way the log writes it ("1.25ms").
std::string FormatElapsed(std::chrono::nanoseconds d);
// Wraps next so that every request is logged to log after it was answered.
http::Handler LoggingMiddleware(logging::Logger* log, http::Handler next);

// The response wrapper of the request log: records the status (200 until
// one is written); kept bytes and file bodies (as every wrapper passes
// them), Flush and deadline controls reach the real connection as they are.
class LoggedResponse : public http::WriterWrapper {
 public:
  explicit LoggedResponse(http::ResponseWriter& inner) : WriterWrapper(inner) {}
  void WriteHeader(int status) override;
  base::Status Flush() override { return inner_.Flush(); }
  base::Status SetWriteDeadline(TimePoint t) override { return inner_.SetWriteDeadline(t); }
  base::Status SetReadDeadline(TimePoint t) override { return inner_.SetReadDeadline(t); }
  base::Result<std::unique_ptr<http::Conn>> Hijack() override { return inner_.Hijack(); }
  int status() const { return status_; }

 private:
  int status_ = 200;
  bool wrote_header_ = false;
};

}  // namespace fernwick::server
