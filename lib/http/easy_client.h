// EasyClient: short requests on the caller's own thread, one at a time,
// over one kept-alive connection (libcurl's easy interface). For a caller
// that posts many small bodies in turn, where Client's transfer thread and
// streamed answer per request cost more than the exchange itself. The
// answer's body is read whole, up to a limit. Redirects are not followed,
// no proxy is used and no compression is asked for.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "lib/base/error.h"
#include "lib/http/header.h"

namespace http {

struct EasyAnswer {
  int status = 0;
  Header header;
  std::string body;  // at most the limit asked for
};

class EasyClient {
 public:
  EasyClient();
  ~EasyClient();
  EasyClient(const EasyClient&) = delete;
  EasyClient& operator=(const EasyClient&) = delete;

  // POSTs body to url with header; the whole exchange within timeout (0:
  // none). Fails (code base::kTimeout on the limit) when no answer came.
  // REQUIRES: not called from two threads at once.
  base::Result<EasyAnswer> Post(const std::string& url, const Header& header, const std::string& body,
                                std::chrono::milliseconds timeout, size_t body_limit);

 private:
  void* easy_ = nullptr;  // CURL*
};

}  // namespace http
