// One connection on a worker: feed the bytes that are there to Beast's
// parser until a request header is whole (or park the connection again),
// run the handler on this thread, frame its answer, repeat while bytes of a
// next request are there.
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include <unistd.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <type_traits>

#include "lib/http/conn_stream.h"
#include "lib/http/server_impl.h"
#include "lib/http/sniff.h"

namespace http {
namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using Clock = std::chrono::steady_clock;
using Parser = ServerImpl::Parser;

// Answers up to this size are held back so that they get a Content-Length.
constexpr size_t kHoldBack = 32 * 1024;
// A file answer up to this size is read and written with its header at once.
constexpr size_t kWholeInOneWrite = 16 * 1024;
// The header of a larger file answer waits to go out with the file's first
// segment, except in a kept-alive connection's first few answers, where it
// goes out on its own ahead of the file. Measured on Linux over loopback,
// 1,000 clients each asking for a 100 KiB file again and again: with every
// header held back from a connection's first answer on, its answers kept
// coming in window-sized pieces, each waiting for the client to read and
// acknowledged on its own (about 2.6 data segments an answer, 0.06 of them
// sent again); with the first few headers on their own the connections
// settled into about 2.05 an answer, with a third less of the server's time
// an answer and a sixth more answers a second. Sent on their own past those
// first few, the headers only add a segment to each answer (fewer answers a
// second at 64 clients).
constexpr int kHeaderAloneAnswers = 4;
// Bytes of an answer looked at to guess its type.
constexpr size_t kSniffLen = 512;
// Unread body bytes the server reads away to keep a connection alive.
constexpr size_t kMaxDrain = 256 * 1024;

// A call of a callable that outlives this reference to it: no copy, no
// allocation (the request's hooks live on ServeRequest's stack).
template <class R>
class CallRef {
 public:
  CallRef() = default;
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, CallRef>)
  explicit CallRef(F& f) : obj_(&f), call_([](void* o) -> R { return (*static_cast<F*>(o))(); }) {}
  explicit operator bool() const { return call_ != nullptr; }
  R operator()() const { return call_(obj_); }

 private:
  void* obj_ = nullptr;
  R (*call_)(void*) = nullptr;
};

// Read buffers above this size are not kept for the thread's next
// connection.
constexpr size_t kSpareBufferMax = 128 << 10;

// The read buffer a worker thread keeps between its connections' requests:
// a connection waiting for its next request holds none, and the next one
// served on this thread takes it instead of allocating its own.
beast::flat_buffer& SpareReadBuffer() {
  thread_local beast::flat_buffer spare;
  return spare;
}

Clock::time_point DeadlineAfter(std::chrono::milliseconds d) { return d.count() > 0 ? Clock::now() + d : Clock::time_point{}; }

base::Error BodyError(const beast::error_code& ec) {
  if (ec == beast::error::timeout) return base::Error("http: request body read timeout", base::kTimeout);
  if (ec == bhttp::error::partial_message || ec == boost::asio::error::eof)
    return base::Error("http: unexpected end of request body", base::kEOF);
  return base::Error(fmt::format("http: bad request body: {}", ec.message()), base::kInvalid);
}

// The most the buffer of a connection grows to while its body is read.
constexpr size_t kBodyReadSize = 64 << 10;

// The request body, read from the connection as the handler asks. A body
// of a declared length is read past the parser: what the connection's
// buffer already holds of it is copied out, the rest is read from the
// socket straight into the reader's buffer, never more than the body
// (so a pipelined request after it stays in the socket). A chunked body
// goes through the parser.
class BodyReader : public Reader {
 public:
  BodyReader(Parser& p, beast::flat_buffer& buf, ConnStream& s, bool expect_continue, CallRef<void> on_end)
      : p_(p), buf_(buf), s_(s), expect_continue_(expect_continue), on_end_(on_end) {
    if (!p_.is_done() && !p_.chunked()) {
      if (auto left = p_.content_length_remaining()) {
        counted_ = true;
        left_ = *left;
      }
    }
  }

  base::Result<size_t> Read(char* out, size_t n) override {
    if (error_) return std::unexpected(*error_);
    if (n == 0) return size_t{0};
    if (expect_continue_ && !done()) {
      expect_continue_ = false;
      continued_ = true;
      TRY(s_.conn->Write("HTTP/1.1 100 Continue\r\n\r\n"));
    }
    if (counted_) return ReadCounted(out, n);
    for (;;) {
      if (p_.is_done()) {
        End();
        return size_t{0};
      }
      auto& body = p_.get().body();
      body.data = out;
      body.size = n;
      body.more = true;
      // Beast reads as much as the buffer holds: a large read of the body
      // takes up to kBodyReadSize from the socket at once instead of the
      // few kilobytes that the header needed.
      if (n > buf_.capacity() && buf_.capacity() < kBodyReadSize)
        buf_.reserve(std::min<size_t>(n, kBodyReadSize));
      beast::error_code ec;
      try {
        bhttp::read_some(s_, buf_, p_, ec);
      } catch (const std::exception& e) {
        // A trailer field too large for Beast.
        body.data = nullptr;
        error_ = base::Error(fmt::format("http: bad request body: {}", e.what()), base::kInvalid);
        return std::unexpected(*error_);
      }
      size_t got = n - body.size;
      body.data = nullptr;
      if (ec == bhttp::error::need_buffer) ec = {};
      if (ec) {
        error_ = BodyError(ec);
        return std::unexpected(*error_);
      }
      if (got > 0) return got;
    }
  }

  // What the declared length says is still to come (0 for a chunked body).
  size_t SizeHint() const override {
    if (error_ || done()) return 0;
    if (counted_) return static_cast<size_t>(left_);
    auto left = p_.content_length_remaining();
    return left ? static_cast<size_t>(*left) : 0;
  }

  // True once the whole body was read.
  bool done() const { return counted_ ? left_ == 0 : p_.is_done(); }
  // True when the client waits for "100 Continue" that was never sent.
  bool continue_pending() const { return expect_continue_ && !done(); }
  bool failed() const { return error_.has_value(); }
  std::string error_text() const { return error_ ? error_->message() : ""; }
  // True when the body broke its framing (not a timeout or a hang-up).
  bool malformed() const { return error_ && error_->Is(base::kInvalid); }

 private:
  void End() {
    if (on_end_) std::exchange(on_end_, CallRef<void>())();
  }

  base::Result<size_t> ReadCounted(char* out, size_t n) {
    if (left_ == 0) {
      End();
      return size_t{0};
    }
    n = static_cast<size_t>(std::min<uint64_t>(n, left_));
    size_t got;
    if (buf_.size() > 0) {
      got = std::min(n, buf_.size());
      std::memcpy(out, buf_.data().data(), got);
      buf_.consume(got);
    } else {
      beast::error_code ec;
      got = s_.read_some(boost::asio::buffer(out, n), ec);
      if (ec) {
        error_ = BodyError(ec);
        return std::unexpected(*error_);
      }
    }
    left_ -= got;
    if (left_ == 0) End();
    return got;
  }

  Parser& p_;
  beast::flat_buffer& buf_;
  ConnStream& s_;
  bool counted_ = false;  // a declared length, read past the parser
  uint64_t left_ = 0;     // of it still to come
  bool expect_continue_;
  bool continued_ = false;
  CallRef<void> on_end_;
  std::optional<base::Error> error_;
};

class ResponseImpl final : public ResponseWriter {
 public:
  ResponseImpl(Conn& conn, bool head, bool http11, bool keep_alive, const Request& req,
               CallRef<base::Result<std::unique_ptr<Conn>>> hijack, CallRef<bool> stopping, CallRef<void> on_stream,
               bool early)
      : early_(early),
        conn_(conn),
        head_(head),
        http11_(http11),
        close_(!keep_alive),
        client_closes_(!keep_alive),
        req_(req),
        hijack_(hijack),
        stopping_(stopping),
        on_stream_(on_stream) {
    hdr_.Reserve(16);
  }

  Header& header() override { return hdr_; }

  void WriteHeader(int status) override {
    if (status_ != 0 || hijacked_) return;
    if (status < 100 || status > 999) status = 500;
    status_ = status;
  }

  base::Status Write(std::string_view data) override {
    if (hijacked_) return base::Fail("http: write on a hijacked connection", base::kClosed);
    if (status_ == 0) status_ = 200;
    if (!BodyAllowedForStatus(status_))
      return base::Fail("http: request method or response status code does not allow body");
    written_ += static_cast<int64_t>(data.size());
    // Only an answer without a type needs its first bytes.
    if (!committed_ && sniff_.size() < kSniffLen && !hdr_.Has("Content-Type"))
      sniff_.append(data.substr(0, kSniffLen - sniff_.size()));
    if (head_ || data.empty()) return base::Ok();
    if (error_) return std::unexpected(*error_);
    if (!committed_) CopyKept();
    if (!committed_) {
      // A whole declared body too large to hold back goes out with the
      // header in one write. (Smaller answers still wait for the handler
      // to return: a client that has its answer sees the handler's work
      // done.)
      if (pending_.empty() && data.size() > kHoldBack && DeclaredAs(static_cast<int64_t>(data.size())))
        return Commit(false, false, data);
      if (pending_.size() + data.size() <= kHoldBack) {
        pending_.append(data);
        return base::Ok();
      }
      TRY(Commit(false, /*more=*/true));
    }
    TRY(PushRest());
    return SendBody(data);
  }

  bool WritesReady() override { return committed_ && chunked_ && !hijacked_ && !head_; }

  base::Result<bool> WriteReady(std::string_view data, std::shared_ptr<const void> owner) override {
    if (!WritesReady()) return ResponseWriter::WriteReady(data, std::move(owner));
    if (error_) return std::unexpected(*error_);
    if (RestWaits()) return base::Fail("http: a ready write while earlier bytes still wait");
    if (data.empty()) return true;
    written_ += static_cast<int64_t>(data.size());
    char line[24];
    const auto end = fmt::format_to_n(line, sizeof line, "{:x}\r\n", data.size()).out;
    const std::string_view size_line(line, static_cast<size_t>(end - line));
    constexpr std::string_view kCRLF = "\r\n";
    auto n = conn_.WriteNow({size_line, data, kCRLF});
    if (!n) {
      SetError(n.error());
      return std::unexpected(n.error());
    }
    body_sent_ += static_cast<int64_t>(data.size());
    // What did not go waits for the next Write or Flush.
    size_t sent = *n;
    if (sent < size_line.size()) {
      rest_head_.assign(size_line.substr(sent));
      rest_body_ = data;
      rest_tail_ = kCRLF;
    } else if (sent < size_line.size() + data.size()) {
      rest_body_ = data.substr(sent - size_line.size());
      rest_tail_ = kCRLF;
    } else {
      rest_tail_ = kCRLF.substr(sent - size_line.size() - data.size());
    }
    if (!RestWaits()) return true;
    rest_owner_ = std::move(owner);
    return false;
  }

  base::Status WriteKept(std::string_view data, std::shared_ptr<const void> owner) override {
    // The first bytes of a small answer are held back as they are; any other
    // write takes the common way (and copies them first).
    if (committed_ || hijacked_ || head_ || error_ || data.empty() || data.size() > kHoldBack || !pending_.empty() ||
        !kept_.empty())
      return Write(data);
    if (status_ == 0) status_ = 200;
    if (!BodyAllowedForStatus(status_)) return Write(data);
    written_ += static_cast<int64_t>(data.size());
    if (sniff_.size() < kSniffLen && !hdr_.Has("Content-Type")) sniff_.append(data.substr(0, kSniffLen - sniff_.size()));
    kept_ = data;
    kept_owner_ = std::move(owner);
    return base::Ok();
  }

  base::Status WriteFile(int fd, int64_t offset, int64_t length) override {
    if (!committed_) CopyKept();
    if (committed_) TRY(PushRest());
    // Straight from the file when the answer's length and type are known and
    // its body is not framed in chunks; otherwise through Write.
    bool direct = committed_ ? !chunked_ && declared_ >= 0
                             : hdr_.Has("Content-Length") && hdr_.Has("Content-Type") && sniff_.empty() &&
                                   pending_.empty();
    if (!direct || hijacked_ || head_ || length <= 0 || (status_ != 0 && !BodyAllowedForStatus(status_)))
      return ResponseWriter::WriteFile(fd, offset, length);
    if (error_) return std::unexpected(*error_);
    if (!committed_) {
      // A small file that is the whole answer goes out with the header in
      // one write.
      if (length <= static_cast<int64_t>(kWholeInOneWrite) && ReadWhole(fd, offset, length)) {
        written_ += length;
        return Commit(false);
      }
      // The header waits to fill the file's first segment, except in the
      // first answers on a connection kept alive (see kHeaderAloneAnswers).
      // An answer that ends its connection stays corked from its header to
      // the close.
      TRY(Commit(false, /*more=*/client_closes_ || !early_));
      if (declared_ < 0 || chunked_) return ResponseWriter::WriteFile(fd, offset, length);
    }
    if (body_sent_ + length > declared_) return base::Fail("http: wrote more than the declared Content-Length");
    written_ += length;
    auto s = conn_.SendFile(fd, offset, length);
    if (!s) {
      SetError(s.error());
      return s;
    }
    body_sent_ += length;
    return base::Ok();
  }

  base::Status Flush() override {
    if (hijacked_) return base::Fail("http: flush on a hijacked connection", base::kClosed);
    // An answer pushed out before the handler returns is a stream.
    if (on_stream_) std::exchange(on_stream_, CallRef<void>())();
    if (corked_) {
      corked_ = false;
      conn_.Uncork();
    }
    if (!committed_) TRY(Commit(false));
    if (error_) return std::unexpected(*error_);
    return PushRest();
  }

  base::Status SetWriteDeadline(TimePoint t) override {
    conn_.SetWriteDeadline(t);
    return base::Ok();
  }
  base::Status SetReadDeadline(TimePoint t) override {
    conn_.SetReadDeadline(t);
    return base::Ok();
  }

  base::Result<std::unique_ptr<Conn>> Hijack() override {
    if (hijacked_) return base::Fail("http: connection already hijacked");
    if (committed_) return base::Fail("http: hijack after the answer's header was sent");
    auto c = TRY(hijack_());
    hijacked_ = true;
    return c;
  }

  // Ends the answer after the handler returned.
  void Finish() {
    if (hijacked_) return;
    if (!committed_) {
      (void)Commit(true);
    } else if (chunked_ && !error_) {
      auto s = PushRest();
      if (s) s = conn_.Write("0\r\n\r\n");
      if (!s) SetError(s.error());
    }
    if (declared_ >= 0 && !head_ && BodyAllowedForStatus(status_) && body_sent_ < declared_) close_ = true;
  }

  bool hijacked() const { return hijacked_; }
  bool must_close() const { return close_ || error_.has_value(); }
  bool committed() const { return committed_; }
  void ForceClose() { close_ = true; }

 private:
  void SetError(base::Error e) {
    error_ = std::move(e);
    close_ = true;
  }

  // Reads length bytes of fd from offset as the held-back body; false
  // (nothing held) when the header's length does not match or the file
  // gives fewer bytes, so that the caller sends the file as it is.
  bool ReadWhole(int fd, int64_t offset, int64_t length) {
    if (!DeclaredAs(length)) return false;
    pending_.resize(static_cast<size_t>(length));
    size_t got = 0;
    while (got < pending_.size()) {
      ssize_t n = ::pread(fd, pending_.data() + got, pending_.size() - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        pending_.clear();
        return false;
      }
      got += static_cast<size_t>(n);
    }
    return true;
  }

  bool RestWaits() const { return !rest_head_.empty() || !rest_body_.empty() || !rest_tail_.empty(); }

  // Sends what a ready write left, waiting for it.
  base::Status PushRest() {
    if (!RestWaits()) return base::Ok();
    if (error_) return std::unexpected(*error_);
    auto s = conn_.WriteParts({rest_head_, rest_body_, rest_tail_});
    rest_head_.clear();
    rest_body_ = {};
    rest_tail_ = {};
    rest_owner_.reset();
    if (!s) SetError(s.error());
    return s;
  }

  // Bytes held back by WriteKept join the copied ones before anything more
  // is written.
  void CopyKept() {
    if (kept_.empty()) return;
    pending_.assign(kept_);
    kept_ = {};
    kept_owner_.reset();
  }

  // True when the header's Content-Length is exactly the decimal length.
  bool DeclaredAs(int64_t length) const {
    const std::string* cl = hdr_.Find("Content-Length");
    if (cl == nullptr) return false;
    char text[24];
    auto [end, ec] = std::to_chars(text, text + sizeof text, length);
    return ec == std::errc() && std::string_view(text, static_cast<size_t>(end - text)) == *cl;
  }

  // Sends the header with the held-back body, or with whole (the entire
  // body, given by the handler's one Write) when it is not empty.
  base::Status Commit(bool final, bool more = false, std::string_view whole = {}) {
    committed_ = true;
    if (status_ == 0) status_ = 200;
    bool body_ok = BodyAllowedForStatus(status_);
    if (const std::string* cl = hdr_.Find("Content-Length"); cl != nullptr && !cl->empty()) {
      char* end = nullptr;
      long long v = std::strtoll(cl->c_str(), &end, 10);
      if (end && *end == '\0' && v >= 0) {
        declared_ = v;
      } else {
        hdr_.Del("Content-Length");
      }
    }
    // A handler that named no type gets the one its first bytes suggest.
    if (body_ok && !sniff_.empty() && !hdr_.Has("Content-Type") && !hdr_.Has("Transfer-Encoding"))
      hdr_.Set("Content-Type", DetectContentType(sniff_));
    hdr_.Del("Transfer-Encoding");
    if (body_ok && declared_ < 0) {
      if (final) {
        if (!head_ || written_ > 0) {
          hdr_.Set("Content-Length", std::to_string(written_));
          if (!head_) declared_ = written_;
        }
      } else if (!head_) {
        if (http11_) {
          chunked_ = true;
          hdr_.Set("Transfer-Encoding", "chunked");
        } else {
          close_ = true;  // the end of the connection ends the body
        }
      }
    }
    if (req_.body_overflowed() || stopping_()) close_ = true;
    if (const std::string* c = hdr_.Find("Connection"); c != nullptr && EqualFold(*c, "close")) close_ = true;
    if (close_) {
      hdr_.Set("Connection", "close");
    } else if (!http11_) {
      hdr_.Set("Connection", "keep-alive");
    }
    const bool dated = hdr_.Has("Date");

    // The header is written into this thread's buffer, kept between answers.
    thread_local std::string head;
    head.clear();
    head.append("HTTP/1.1 ");
    char num[16];
    auto [num_end, num_ec] = std::to_chars(num, num + sizeof num, status_);
    head.append(num, num_end);
    head.push_back(' ');
    head.append(StatusText(status_));
    head.append("\r\n");
    for (const auto& [k, v] : hdr_.fields()) {
      // A value with a line break would split the header: such values are cut.
      size_t cut = 0;
      while (cut < v.size() && v[cut] != '\r' && v[cut] != '\n') ++cut;
      head.append(k);
      head.append(": ");
      head.append(v, 0, cut);
      head.append("\r\n");
    }
    if (!dated) {
      char date[kHTTPDateSize];
      FormatHTTPDateTo(std::chrono::system_clock::now(), date);
      head.append("Date: ");
      head.append(date, kHTTPDateSize);
      head.append("\r\n");
    }
    head.append("\r\n");
    std::string_view head_text(head);
    // An answer to a client that ends the connection with it keeps its last
    // partial segment until the close, which sends it with the end of the
    // stream: a body to follow is corked, one written here whole is marked
    // as more to come. (Only when the client asked: one that may have sent
    // more requests meanwhile gets its answer at once, since a close with
    // bytes unread would drop what is held.)
    if (client_closes_ && more && !chunked_ && !corked_) {
      conn_.Cork();
      corked_ = true;
    }
    if (client_closes_ && final && !chunked_) more = true;
    std::string held;
    held.swap(pending_);
    std::string_view body = !whole.empty() ? whole : !kept_.empty() ? kept_ : std::string_view(held);
    kept_ = {};
    base::Status s;
    if (body.empty() || head_ || !body_ok) {
      s = conn_.WriteParts({head_text}, more && (final || (body_ok && !head_)));
    } else if (declared_ >= 0 && body_sent_ + static_cast<int64_t>(body.size()) > declared_) {
      s = conn_.Write(head_text);
      if (s) s = base::Fail("http: wrote more than the declared Content-Length");
    } else if (chunked_) {
      std::string size_line = fmt::format("{:x}\r\n", body.size());
      s = conn_.WriteParts({head_text, size_line, body, "\r\n"}, more);
      body_sent_ += static_cast<int64_t>(body.size());
    } else {
      s = conn_.WriteParts({head_text, body}, more);
      body_sent_ += static_cast<int64_t>(body.size());
    }
    // A very large header is not kept for the next answer.
    if (head.capacity() > kHoldBack) std::string().swap(head);
    if (!s) SetError(s.error());
    return s;
  }

  base::Status SendBody(std::string_view data) {
    if (declared_ >= 0 && body_sent_ + static_cast<int64_t>(data.size()) > declared_)
      return base::Fail("http: wrote more than the declared Content-Length");
    base::Status s;
    if (chunked_) {
      std::string size_line = fmt::format("{:x}\r\n", data.size());
      s = conn_.WriteParts({size_line, data, "\r\n"});
    } else {
      s = conn_.Write(data);
    }
    if (!s) {
      SetError(s.error());
      return s;
    }
    body_sent_ += static_cast<int64_t>(data.size());
    return base::Ok();
  }

  const bool early_;  // one of its connection's first kHeaderAloneAnswers answers
  Conn& conn_;
  bool head_;
  bool http11_;
  bool close_;
  const bool client_closes_;  // the request asked for the connection to end
  const Request& req_;
  CallRef<base::Result<std::unique_ptr<Conn>>> hijack_;
  CallRef<bool> stopping_;
  CallRef<void> on_stream_;
  Header hdr_;
  int status_ = 0;
  bool committed_ = false;
  bool corked_ = false;  // the connection holds partial segments until it closes
  bool chunked_ = false;
  bool hijacked_ = false;
  int64_t declared_ = -1;
  int64_t written_ = 0;
  int64_t body_sent_ = 0;
  std::string pending_;
  std::string_view kept_;  // held back by WriteKept instead of pending_
  std::shared_ptr<const void> kept_owner_;
  std::string sniff_;  // the first bytes written, for DetectContentType
  std::optional<base::Error> error_;
  // What a ready write left: the rest of its size line, of its bytes (kept
  // alive by rest_owner_) and of its line end.
  std::string rest_head_;
  std::string_view rest_body_, rest_tail_;
  std::shared_ptr<const void> rest_owner_;
};

// Answers a request that cannot be served and marks the connection for
// closing.
void WriteRaw(Conn& c, int status, std::string_view text) {
  (void)c.Write(fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n{} {}", status,
      StatusText(status), status, text));
}

// Closes after an answer while the client may still be sending: stop
// writing, then read away what comes for a short while so that the close
// does not reset the connection before the client has read the answer.
void LingeringClose(Conn& c) {
  c.CloseWrite();
  c.SetReadDeadline(Clock::now() + std::chrono::milliseconds(500));
  char scratch[16384];
  size_t total = 0;
  while (total < kMaxDrain) {
    auto n = c.Read(scratch, sizeof scratch);
    if (!n || *n == 0) break;
    total += *n;
  }
}

std::chrono::milliseconds Either(std::chrono::milliseconds a, std::chrono::milliseconds b) {
  return a.count() > 0 ? a : b;
}

}  // namespace


std::optional<ServerImpl::Clock::time_point> ServerImpl::Serve(const std::shared_ptr<ConnState>& cp, const base::Context& turns) {
  ConnState& c = *cp;
  const ServerOptions& o = opts;
  if (!c.hooked) {
    c.hooked = true;
    if (o.conn_hook) o.conn_hook(*c.info);
  }
  enum { kRead, kPark, kClose, kLinger } next = kRead;
  static_assert(int(kLinger) == int(After::kLinger) && int(kClose) == int(After::kClose));
  // After an answer with nothing left over, the next request is almost
  // never there yet: when the socket's last read drained it, the connection
  // parks without a read that would find nothing (bytes that came since are
  // an event the worker sees before parking it).
  bool answered = false;
  for (;;) {
    // Read until a request header is whole, without waiting for bytes.
    if (!c.parser) {
      c.parser.emplace();
      c.parser->header_limit(static_cast<std::uint32_t>(std::min<size_t>(o.max_header_bytes, UINT32_MAX)));
      c.parser->body_limit(std::numeric_limits<std::uint64_t>::max());
      c.header_start = {};
      c.header_bytes = 0;
    }
    next = kRead;
    int refuse = 0;
    std::string why;
    while (!c.parser->is_header_done()) {
      if (c.buf.size() > 0) {
        if (c.header_start == Clock::time_point{}) c.header_start = Clock::now();
        beast::error_code ec;
        size_t used = 0;
        try {
          used = c.parser->put(c.buf.data(), ec);
        } catch (const std::exception& e) {
          // Beast keeps a field's name and value in 16 bits of length.
          refuse = 431;
          why = e.what();
          break;
        }
        c.buf.consume(used);
        c.header_bytes += used;
        if (ec == bhttp::error::need_more) ec = {};
        if (ec) {
          refuse = ec == bhttp::error::header_limit ? 431 : 400;
          why = ec.message();
          break;
        }
        // Beast limits only what one call sees; the header as a whole is
        // limited here.
        if (c.header_bytes + (c.parser->is_header_done() ? 0 : c.buf.size()) > o.max_header_bytes) {
          refuse = 431;
          why = "header too large";
          break;
        }
        if (c.parser->is_header_done()) break;
        if (used > 0 && c.buf.size() > 0) continue;
      }
      if (answered && c.buf.size() == 0 && c.conn->pending().empty() && c.conn->drained()) {
        next = kPark;
        break;
      }
      size_t room = std::max<size_t>(8192, std::min<size_t>(c.buf.size(), 1 << 16));
      if (c.buf.capacity() == 0) swap(c.buf, SpareReadBuffer());
      auto space = c.buf.prepare(room);
      auto n = c.conn->ReadNow(static_cast<char*>(space.data()), space.size());
      if (!n || (*n && **n == 0)) {
        next = kClose;
        break;
      }
      if (!*n) {
        next = kPark;
        break;
      }
      c.buf.commit(**n);
    }
    if (refuse) {
      Log(fmt::format("http: request from {} refused ({}): {}", c.info->remote_addr, refuse, why));
      WriteRaw(*c.conn, refuse, refuse == 431 ? "Request Header Fields Too Large" : "Bad Request");
      next = kLinger;
      break;
    }
    if (next == kClose) break;
    if (next == kPark) {
      std::chrono::milliseconds wait;
      Clock::time_point from = c.header_start;
      if (from != Clock::time_point{}) {
        wait = Either(o.read_header_timeout, o.read_timeout);
      } else {
        // Waiting for a next request: hold no buffer or parser meanwhile
        // (the thread keeps an empty one for the next connection it serves).
        c.parser.reset();
        beast::flat_buffer& spare = SpareReadBuffer();
        if (c.buf.size() == 0 && spare.capacity() == 0 && c.buf.capacity() <= kSpareBufferMax) swap(spare, c.buf);
        c.buf.shrink_to_fit();
        from = Clock::now();
        wait = c.served == 0 ? Either(o.read_header_timeout, o.read_timeout) : Either(o.idle_timeout, o.read_timeout);
      }
      return wait.count() > 0 ? from + wait : Clock::time_point{};
    }
    bool hijacked = false;
    After after = ServeRequest(cp, hijacked, turns);
    next = after == After::kNext ? kRead : after == After::kClose ? kClose : kLinger;
    if (hijacked) return std::nullopt;  // the handler owns the connection now
    c.parser.reset();
    ++c.served;
    answered = true;
    if (next != kRead) break;
    if (stopping()) {
      next = kClose;
      break;
    }
  }
  Forget(c, /*closing=*/true);
  if (next == kLinger) LingeringClose(*c.conn);
  c.conn->Close();
  // Its read buffer serves the thread's next connection.
  beast::flat_buffer& spare = SpareReadBuffer();
  if (spare.capacity() == 0 && c.buf.capacity() <= kSpareBufferMax) {
    c.buf.clear();
    swap(spare, c.buf);
  }
  return std::nullopt;
}


ServerImpl::After ServerImpl::ServeRequest(const std::shared_ptr<ConnState>& cp, bool& hijacked,
                                              const base::Context& turns) {
  ConnState& c = *cp;
  const ServerOptions& o = opts;
  Conn& conn = *c.conn;
  auto& msg = c.parser->get();
  Parser& parser = *c.parser;
  ConnStream stream{&conn};

  base::Context ctx = base::WithCancel(turns);
  auto watch_hangup = [this, &c, &ctx] { Watch(c, ctx); };
  bool http11 = msg.version() >= 11;
  size_t fields = 0;
  for (auto it = msg.begin(); it != msg.end(); ++it) ++fields;
  const std::string* expect = nullptr;
  // The body reader lives as long as this request; the request refers to it
  // without owning it.
  std::optional<BodyReader> body_reader;
  Request req(std::shared_ptr<Reader>(), c.info);
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  req.proto_major = static_cast<int>(msg.version() / 10);
  req.proto_minor = static_cast<int>(msg.version() % 10);
  req.header.Reserve(fields);
  for (const auto& f : msg) req.header.Add(f.name_string(), f.value());
  req.remote_addr = conn.remote_addr();
  auto refuse = [&](std::string_view text) {
    Log(fmt::format("http: request from {} refused (400): {}", c.info->remote_addr, text));
    WriteRaw(conn, 400, text);
    return After::kLinger;
  };
  if (req.method == "CONNECT") {
    req.url.host = req.target;  // the authority form "host:port"
  } else {
    auto u = ParseRequestURI(req.target);
    if (!u) return refuse("Bad Request");
    req.url = std::move(*u);
  }
  const std::string* host = nullptr;
  size_t hosts = 0;
  for (const auto& [k, v] : req.header.fields()) {
    if (!EqualFold(k, "Host")) continue;
    if (hosts++ == 0) host = &v;
  }
  if (hosts > 1 || (http11 && hosts == 0 && req.method != "CONNECT"))
    return refuse("Bad Request: missing or repeated Host header");
  if (!req.url.host.empty()) {
    req.host = req.url.host;
  } else if (host != nullptr) {
    req.host = *host;
  }
  if (auto cl = parser.content_length()) {
    req.content_length = static_cast<int64_t>(*cl);
  } else {
    req.content_length = parser.chunked() ? -1 : 0;
  }

  req.set_context(ctx);
  expect = req.header.Find("Expect");
  bool expect_continue = http11 && expect != nullptr && EqualFold(*expect, "100-continue");
  BodyReader* body = &body_reader.emplace(parser, c.buf, stream, expect_continue, CallRef<void>(watch_hangup));
  req.SetBody(std::shared_ptr<Reader>(std::shared_ptr<Reader>(), body));
  if (body->done()) watch_hangup();

  auto header_start = c.header_start != Clock::time_point{} ? c.header_start : Clock::now();
  conn.SetReadDeadline(o.read_timeout.count() > 0 ? header_start + o.read_timeout : Clock::time_point{});
  conn.SetWriteDeadline(DeadlineAfter(o.write_timeout));

  auto hijack = [&]() -> base::Result<std::unique_ptr<Conn>> {
    c.conn->SetWaitHook(nullptr, nullptr);  // its new owner may outlive this worker
    Unwatch(c);
    Forget(c, /*closing=*/false);
    hijacked = true;
    // What the server read past the request goes back in front of the socket.
    auto data = c.buf.data();
    c.conn->Unread(std::string_view(static_cast<const char*>(data.data()), data.size()));
    c.buf.consume(c.buf.size());
    c.conn->SetReadDeadline({});
    c.conn->SetWriteDeadline({});
    return std::move(c.conn);
  };
  bool keep_alive = msg.keep_alive();
  auto server_stopping = [this] { return stopping(); };
  auto become_stream = [this, &c, &ctx] { BecomeStream(c, ctx); };
  ResponseImpl w(conn, req.method == "HEAD", http11, keep_alive, req,
                 CallRef<base::Result<std::unique_ptr<Conn>>>(hijack), CallRef<bool>(server_stopping),
                 CallRef<void>(become_stream), c.served < kHeaderAloneAnswers);
  try {
    if (o.handler) {
      o.handler(w, req);
    } else {
      ErrorStatus(w, 404);
    }
  } catch (const std::exception& e) {
    Log(fmt::format("http: panic serving {}: {}", req.remote_addr, e.what()));
    if (!hijacked && !w.committed()) {
      w.header() = Header();
      ErrorStatus(w, 500);
    }
    w.ForceClose();
  }
  EndStream(c);
  ctx.Cancel();
  if (hijacked) return After::kClose;
  // A body that breaks its framing is logged once, whoever read it.
  auto log_bad_body = [&] {
    if (body->malformed()) Log(fmt::format("http: request from {}: {}", c.info->remote_addr, body->error_text()));
  };
  if (body->continue_pending() || body->failed()) w.ForceClose();
  w.Finish();
  if (w.must_close() || stopping()) {
    log_bad_body();
    return !body->done() || c.buf.size() > 0 ? After::kLinger : After::kClose;
  }
  // Read away a body the handler left unread, so the next request can follow.
  if (!body->done()) {
    char scratch[16384];
    size_t drained = 0;
    while (!body->done() && drained < kMaxDrain) {
      auto n = body->Read(scratch, sizeof scratch);
      if (!n || *n == 0) break;
      drained += *n;
    }
    if (!body->done()) {
      log_bad_body();
      return After::kLinger;
    }
  }
  return After::kNext;
}

}  // namespace http
