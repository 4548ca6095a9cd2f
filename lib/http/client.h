// Client: HTTP requests through libcurl, with streaming bodies both ways.
//
// Do returns once the answer's header has arrived; the body is then read as
// a stream while the transfer goes on. A request ends early when its
// context ends (code base::kCanceled) or its timeout passes (base::kTimeout).
// A dial check sees every address the client is about to connect to
// (redirects included) and can refuse it (code kRefusedAddress), so that
// callers limited to public addresses cannot be led to loopback or private
// ones. Proxies from the environment are not used unless asked for.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/http/header.h"
#include "lib/http/reader.h"

namespace http {

// The code of a request whose address the dial check refused.
inline constexpr std::string_view kRefusedAddress = "refused_address";

struct ClientRequest {
  std::string method = "GET";
  std::string url;
  Header header;
  // The body: body_reader when set (content_length bytes, or chunked when
  // -1), else `body` (nothing when empty, unless content_length is 0 for an
  // explicit empty body). body_reader is read on the transfer's thread and
  // must stay valid until the answer is destroyed.
  std::string body;
  Reader* body_reader = nullptr;
  int64_t content_length = -1;
  base::Context context;
  std::chrono::milliseconds timeout{0};            // whole exchange; 0: none
  // Longest wait for the next byte of the answer (from the start, then
  // after each byte); passing it ends the request with base::kTimeout. 0: none.
  std::chrono::milliseconds idle_timeout{0};
  std::chrono::milliseconds connect_timeout{10000};
  // Longest wait for the answer's header once the request has been sent
  // (its body included); passing it ends the request with base::kTimeout.
  // 0: none.
  std::chrono::milliseconds header_timeout{0};
  bool follow_redirects = false;
  // Runs the transfer on the thread that calls Do and then reads the body,
  // only while it does so: no thread of the transfer's own and no hand-off
  // of each piece of body between threads (body_reader is then read on that
  // thread too). For a caller that reads the whole answer at once.
  bool on_caller_thread = false;
};

// The answer; its body is read as the transfer runs. Destroying it stops
// the transfer.
class ClientResponse {
 public:
  struct Transfer;
  explicit ClientResponse(std::shared_ptr<Transfer> t);
  ~ClientResponse();
  ClientResponse(const ClientResponse&) = delete;
  ClientResponse& operator=(const ClientResponse&) = delete;

  int status = 0;
  // The status line's text after the code, trimmed of spaces ("Not Found");
  // the code's standard text when the answer gave none (HTTP/2 never does).
  std::string status_text;
  Header header;
  // The body stream; a transfer that fails midway fails the read.
  Reader& body();
  // Reads the whole body.
  base::Result<std::string> ReadBody() { return ReadAll(body()); }
  // Reads the body into *out (emptied first, room made at once for the
  // announced Content-Length within the limit), at most limit + 1 bytes:
  // out->size() > limit tells that the body is longer than limit, the rest
  // left unread. On the caller's thread the transfer writes straight into
  // *out.
  base::Status ReadBodyInto(std::string* out, size_t limit);

 private:
  std::shared_ptr<Transfer> t_;
  std::unique_ptr<Reader> body_;
};

// Decides whether the client may connect to ip ("127.0.0.1", "::1") and port.
using DialCheck = std::function<bool(std::string_view ip, int port)>;

struct ClientOptions {
  DialCheck dial_check;
  // Fixed name lookups, each "host:port:address[,address...]"; the
  // addresses are tried in order.
  std::vector<std::string> resolve;
  std::string user_agent = "fernwick";
  // The certificate authorities trusted for https: this bundle file; empty:
  // the file $SSL_CERT_FILE names when set (OpenSSL's own rule, which the
  // system's libcurl skips), else the system's store.
  std::string ca_file;
  bool use_environment_proxy = false;
  // Bytes of answer body held before a transfer on its own thread waits
  // for the reader.
  size_t max_buffered = 1 << 20;
};

// Copies of a Client share one cache of open connections, name lookups and
// TLS sessions; a Client is safe to use from many threads at once.
class Client {
 public:
  explicit Client(ClientOptions o = {});
  // Sends req and waits for the answer's header.
  base::Result<std::unique_ptr<ClientResponse>> Do(const ClientRequest& req) const;
  // GET url and read the whole answer: (status, body).
  base::Result<std::pair<int, std::string>> Get(std::string_view url, const base::Context& ctx = {}) const;

 private:
  struct Shared;
  ClientOptions opts_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace http
