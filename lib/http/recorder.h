// ResponseRecorder: a ResponseWriter that keeps the answer in memory, for
// calling handlers in tests without a server (like Go's httptest).
#pragma once

#include <string>

#include "lib/http/response.h"

namespace http {

class ResponseRecorder : public ResponseWriter {
 public:
  Header& header() override { return sent_ ? scratch_ : header_; }
  void WriteHeader(int status) override {
    if (sent_) return;
    sent_ = true;
    status_ = status;
    scratch_ = header_;
  }
  base::Status Write(std::string_view data) override {
    if (!sent_) WriteHeader(200);
    body_.append(data);
    return base::Ok();
  }
  base::Status Flush() override {
    if (!sent_) WriteHeader(200);
    ++flushes_;
    return base::Ok();
  }
  base::Status SetWriteDeadline(TimePoint) override { return base::Ok(); }
  base::Status SetReadDeadline(TimePoint) override { return base::Ok(); }

  // The status sent (200 when the handler only wrote; 200 before anything).
  int status() const { return status_; }
  // The header as it was when the status was sent (or now, before that).
  const Header& sent_header() const { return header_; }
  const std::string& body() const { return body_; }
  int flushes() const { return flushes_; }

 private:
  bool sent_ = false;
  int status_ = 200;
  Header header_;
  Header scratch_;
  std::string body_;
  int flushes_ = 0;
};

}  // namespace http
