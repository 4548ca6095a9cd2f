#include "lib/http/plain_client.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>

#include "lib/http/conn_stream.h"
#include "lib/http/dial.h"
#include "lib/http/url.h"

namespace http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using Clock = std::chrono::steady_clock;
using Parser = bhttp::response_parser<bhttp::buffer_body>;

namespace {

constexpr size_t kHeaderLimit = 64 * 1024;
constexpr size_t kReadSize = 64 * 1024;
// Interim (1xx) answers skipped before the final one.
constexpr int kMaxInterim = 8;

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); });
}

// The request line and header, or why they cannot be sent.
base::Result<std::string> RequestHead(const PlainRequest& req, bool send_length) {
  if (!IsToken(req.method)) return base::Fail("bad method", base::kInvalid);
  if (req.target.empty() || std::any_of(req.target.begin(), req.target.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
      })) {
    return base::Fail("bad request target", base::kInvalid);
  }
  std::string head = req.method + " " + req.target + " HTTP/1.1\r\n";
  if (!req.header.Has("Host")) head += "Host: " + JoinHostPort(req.address, std::to_string(req.port)) + "\r\n";
  for (const auto& [k, v] : req.header.fields()) {
    if (!IsToken(k)) return base::Fail(fmt::format("bad header field name {:?}", k), base::kInvalid);
    if (v.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return base::Fail(fmt::format("the value of {} holds a line break or NUL", k), base::kInvalid);
    }
    head += k;
    head += ": ";
    head += v;
    head += "\r\n";
  }
  if (send_length && !req.header.Has("Content-Length")) head += fmt::format("Content-Length: {}\r\n", req.body.size());
  head += "\r\n";
  return head;
}

// t, or by when that is set and comes first.
Conn::TimePoint Earliest(Conn::TimePoint by, Conn::TimePoint t) {
  return by == Conn::TimePoint{} || t < by ? t : by;
}

// The connection as Beast's read stream: each read ends by the deadline of
// the exchange's phase and, with an idle wait, that long after it began.
struct PacedStream {
  Conn* conn;
  std::chrono::milliseconds idle{0};
  Conn::TimePoint by{};  // TimePoint{}: none

  // The deadline of a wait starting now in a phase that ends at t.
  Conn::TimePoint Within(Conn::TimePoint t) const { return idle.count() > 0 ? Earliest(t, Clock::now() + idle) : t; }
  template <class MutableBuffers>
  size_t read_some(const MutableBuffers& buffers, beast::error_code& ec) {
    conn->SetReadDeadline(Within(by));
    return ConnStream{conn}.read_some(buffers, ec);
  }
  template <class MutableBuffers>
  size_t read_some(const MutableBuffers& buffers) {
    conn->SetReadDeadline(Within(by));
    return ConnStream{conn}.read_some(buffers);
  }
};

}  // namespace

// The one kept connection.
struct PlainClient::Pool {
  std::mutex mu;
  std::string address;
  int port = 0;
  std::unique_ptr<Conn> conn;

  // The kept connection to address and port, unless the server has closed
  // it (or sent something unasked) meanwhile.
  std::unique_ptr<Conn> Take(const std::string& a, int p) {
    std::unique_ptr<Conn> c;
    {
      std::lock_guard lk(mu);
      if (!conn || address != a || port != p) return nullptr;
      c = std::move(conn);
    }
    char probe;
    auto n = c->ReadNow(&probe, 1);
    if (!n || n->has_value()) return nullptr;
    return c;
  }
  void Put(const std::string& a, int p, std::unique_ptr<Conn> c) {
    std::unique_ptr<Conn> old;
    std::lock_guard lk(mu);
    old = std::move(conn);
    conn = std::move(c);
    address = a;
    port = p;
  }
};

// One request on one connection, from writing it to the answer's end.
struct PlainResponse::Exchange {
  Exchange(std::shared_ptr<PlainClient::Pool> p, const PlainRequest& req, std::unique_ptr<Conn> c)
      : pool(std::move(p)),
        address(req.address),
        port(req.port),
        what(fmt::format("{} {}", req.method, JoinHostPort(req.address, std::to_string(req.port)) + req.target)),
        ctx(req.context),
        conn(std::move(c)),
        stream{conn.get(), req.idle_timeout} {}

  ~Exchange() {
    if (cancel_id) ctx.RemoveOnDone(cancel_id);
    bool reusable = conn && parser && parser->is_done() && parser->get().keep_alive() && !error && buf.size() == 0 &&
                    !ctx.Done();
    if (reusable) {
      conn->SetReadDeadline({});
      conn->SetWriteDeadline({});
      pool->Put(address, port, std::move(conn));
    }
  }

  base::Error Failure(std::string_view why, std::string_view code) const {
    if (ctx.Done()) return base::Error::Wrap("http: " + what, ctx.Err().error(), ctx.Err().error().code());
    return base::Error(fmt::format("http: {}: {}", what, why), code);
  }
  base::Error ReadFailure(const beast::error_code& ec) const {
    if (ec == beast::error::timeout) return Failure("timed out", base::kTimeout);
    if (ec == boost::asio::error::eof || ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message) {
      return Failure("the connection closed before the answer ended", base::kEOF);
    }
    if (ec == boost::asio::error::connection_reset) return Failure("the connection was reset", base::kClosed);
    return Failure("bad answer: " + ec.message(), base::kInvalid);
  }

  // Writes the request and reads the answer's header. *stale tells that
  // nothing at all came back on the connection.
  // header_by bounds the exchange until the header has come; deadline
  // bounds it afterwards.
  base::Status Start(std::string_view head, std::string_view body, Conn::TimePoint header_by,
                     Conn::TimePoint deadline, bool head_only, bool* stale) {
    *stale = false;
    stream.by = header_by;
    conn->SetWriteDeadline(stream.Within(header_by));
    Conn* c = conn.get();
    cancel_id = ctx.OnDone([c] { c->Shutdown(); });
    if (ctx.Done()) return base::Fail(Failure("", base::kCanceled));
    if (auto w = conn->WriteParts({head, body}); !w) {
      *stale = true;
      return base::Fail(Failure(w.error().message(), w.error().code()));
    }
    buf.reserve(kReadSize);
    for (int interim = 0;; ++interim) {
      parser.emplace();
      parser->header_limit(kHeaderLimit);
      parser->body_limit(std::numeric_limits<std::uint64_t>::max());
      if (head_only) parser->skip(true);
      beast::error_code ec;
      try {
        bhttp::read_header(stream, buf, *parser, ec);
      } catch (const std::exception& e) {
        ec = bhttp::error::bad_field;
      }
      if (ec) {
        *stale = interim == 0 && !parser->got_some() && buf.size() == 0 &&
                 (ec == bhttp::error::end_of_stream || ec == boost::asio::error::eof ||
                  ec == boost::asio::error::connection_reset);
        return base::Fail(ReadFailure(ec));
      }
      int status = parser->get().result_int();
      if (status >= 200 || status == 101 || interim == kMaxInterim) {
        stream.by = deadline;
        conn->SetWriteDeadline(deadline);
        return base::Ok();
      }
    }
  }

  base::Result<size_t> Read(char* out, size_t n) {
    if (error) return base::Fail(*error);
    if (n == 0) return size_t{0};
    for (;;) {
      if (parser->is_done()) return size_t{0};
      auto& b = parser->get().body();
      b.data = out;
      b.size = n;
      b.more = true;
      beast::error_code ec;
      try {
        bhttp::read_some(stream, buf, *parser, ec);
      } catch (const std::exception&) {
        ec = bhttp::error::bad_field;
      }
      size_t got = n - b.size;
      b.data = nullptr;
      if (ec == bhttp::error::need_buffer) ec = {};
      if (ec) {
        error = ReadFailure(ec);
        return base::Fail(*error);
      }
      if (got > 0) return got;
    }
  }

  std::shared_ptr<PlainClient::Pool> pool;
  std::string address;
  int port;
  std::string what;  // "GET 127.0.0.1:8080/path"
  base::Context ctx;
  uint64_t cancel_id = 0;
  std::unique_ptr<Conn> conn;
  PacedStream stream;
  beast::flat_buffer buf;
  std::optional<Parser> parser;
  std::optional<base::Error> error;
};

namespace {

class PlainBodyReader : public Reader {
 public:
  explicit PlainBodyReader(PlainResponse::Exchange& x) : x_(x) {}
  base::Result<size_t> Read(char* buf, size_t n) override { return x_.Read(buf, n); }

 private:
  PlainResponse::Exchange& x_;
};

}  // namespace

PlainResponse::PlainResponse(std::unique_ptr<Exchange> x)
    : x_(std::move(x)), body_(std::make_unique<PlainBodyReader>(*x_)) {}

PlainResponse::~PlainResponse() = default;

Reader& PlainResponse::body() { return *body_; }

base::Result<std::string> PlainResponse::ReadBody(size_t limit) {
  std::string out;
  TRY(ReadBodyInto(&out, limit));
  return out;
}

base::Status PlainResponse::ReadBodyInto(std::string* out, size_t limit) {
  out->clear();
  // A body of known length is read into one buffer of its size (nothing
  // zero-filled first, nothing copied as it grows). The declared length is
  // the sender's word: past 64 MiB the buffer grows with what really comes.
  constexpr uint64_t kMaxUpFront = uint64_t{64} << 20;
  if (x_->parser) {
    if (auto length = x_->parser->content_length())
      out->reserve(static_cast<size_t>(std::min({*length, static_cast<uint64_t>(limit), kMaxUpFront})));
  }
  while (out->size() < limit) {
    const size_t old = out->size();
    if (old == out->capacity() && x_->parser && x_->parser->is_done()) break;
    const size_t want = std::min(limit - old, std::max(kReadSize, out->capacity() - old));
    std::optional<base::Error> failed;
    size_t got = 0;
    out->resize_and_overwrite(old + want, [&](char* p, size_t) {
      auto n = x_->Read(p + old, want);
      if (!n) failed = n.error();
      else got = *n;
      return old + got;
    });
    if (failed) return base::Fail(*failed);
    if (got == 0) break;
  }
  return base::Ok();
}

PlainClient::PlainClient() : pool_(std::make_shared<Pool>()) {}

PlainClient::~PlainClient() = default;

base::Result<std::unique_ptr<PlainResponse>> PlainClient::Do(const PlainRequest& req) const {
  std::string where = JoinHostPort(req.address, std::to_string(req.port)) + req.target;
  bool send_length = !req.body.empty() || req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
  auto head = RequestHead(req, send_length);
  if (!head) return base::Fail(fmt::format("http: {} {}: {}", req.method, where, head.error().message()), base::kInvalid);
  Conn::TimePoint deadline = req.timeout.count() > 0 ? Clock::now() + req.timeout : Conn::TimePoint{};
  for (int attempt = 0;; ++attempt) {
    std::unique_ptr<Conn> conn = attempt == 0 ? pool_->Take(req.address, req.port) : nullptr;
    bool reused = conn != nullptr;
    if (!conn) {
      Conn::TimePoint by = Clock::now() + req.connect_timeout;
      if (req.connect_timeout.count() <= 0 || (deadline != Conn::TimePoint{} && deadline < by)) by = deadline;
      auto dialed = DialTCP(req.address, req.port, req.context, by);
      if (!dialed) return base::FailWrap(fmt::format("http: {} {}", req.method, where), dialed.error(), dialed.error().code());
      conn = std::move(*dialed);
      if (req.check_connection) {
        if (auto st = req.check_connection(*conn); !st) {
          return base::FailWrap(fmt::format("http: {} {}", req.method, where), st.error(), st.error().code());
        }
      }
    }
    auto x = std::make_unique<PlainResponse::Exchange>(pool_, req, std::move(conn));
    bool stale = false;
    Conn::TimePoint header_by = deadline;
    if (req.header_timeout.count() > 0) {
      Conn::TimePoint by = Clock::now() + req.header_timeout;
      if (deadline == Conn::TimePoint{} || by < deadline) header_by = by;
    }
    auto started = x->Start(*head, req.body, header_by, deadline, req.method == "HEAD", &stale);
    if (!started) {
      if (reused && stale && !req.context.Done()) continue;
      return base::Fail(started.error());
    }
    auto& msg = x->parser->get();
    int status = msg.result_int();
    Header h;
    for (const auto& f : msg) h.Add(f.name_string(), f.value());
    auto resp = std::make_unique<PlainResponse>(std::move(x));
    resp->status = status;
    resp->header = std::move(h);
    return resp;
  }
}

base::Result<PlainAnswer> PlainClient::Fetch(const PlainRequest& req, size_t body_limit) const {
  auto resp = TRY(Do(req));
  PlainAnswer out{.status = resp->status, .header = std::move(resp->header)};
  out.body = TRY(resp->ReadBody(body_limit));
  return out;
}

}  // namespace http
