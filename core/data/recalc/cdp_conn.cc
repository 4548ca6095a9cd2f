// The DevTools pipe connection (see cdp_conn.h).
#include "core/data/recalc/cdp_conn.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "lib/base/process.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::recalc {
namespace {

// A frame longer than this ends the connection: the browser is broken.
constexpr size_t kMaxFrame = 256u << 20;
constexpr size_t kReadChunk = 4u << 20;

base::Error PipeClosed() { return base::Error("cdp pipe closed", kPipeClosedCode); }

std::optional<CdpMsg> Decode(std::string_view frame) {
  auto v = json::Read(frame);
  if (!v || !v->IsObject()) return std::nullopt;
  const json::Object& o = v->object();
  CdpMsg m;
  if (const json::Value* id = o.Find("id"); id && !id->IsNull()) {
    auto n = id->AsInt();
    if (!n) return std::nullopt;
    m.id = *n;
  }
  m.method = std::string(v->operator[]("method").StringOr(""));
  m.session_id = std::string(v->operator[]("sessionId").StringOr(""));
  if (const json::Value* p = o.Find("params")) m.params = *p;
  if (const json::Value* r = o.Find("result")) m.result = *r;
  if (const json::Value* e = o.Find("error"); e && !e->IsNull()) m.error = *e;
  return m;
}

}  // namespace

base::Error CdpError(const json::Value& error) {
  const int64_t code = error["code"].IntOr(0);
  const std::string_view message = error["message"].StringOr("");
  return base::Error(fmt::format("cdp error {}: {}", code, message), kCdpErrorCode);
}

CdpConn::CdpConn(int from_browser, int to_browser, EventHandler on_event)
    : from_(from_browser), to_(to_browser), on_event_(std::move(on_event)) {
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  reader_ = std::thread([this] { ReadLoop(); });
}

CdpConn::~CdpConn() { Close(); }

void CdpConn::MarkClosed() {
  finished_.Cancel();
  {
    std::lock_guard lk(mu_);
    closed_.store(true);
  }
  cv_.notify_all();
}

void CdpConn::Close() {
  std::call_once(close_once_, [this] {
    MarkClosed();
    if (wake_ >= 0) {
      uint64_t one = 1;
      (void)!::write(wake_, &one, sizeof one);
    }
    if (reader_.joinable()) reader_.join();
    {
      std::lock_guard lk(wmu_);
      if (to_ >= 0) ::close(to_);
      to_ = -1;
    }
    if (from_ >= 0) ::close(from_);
    if (wake_ >= 0) ::close(wake_);
    from_ = wake_ = -1;
  });
}

void CdpConn::ReadLoop() {
  std::string buf;
  size_t scanned = 0;  // bytes of buf already searched for a zero byte
  std::string chunk(kReadChunk, '\0');
  for (;;) {
    pollfd fds[2] = {{from_, POLLIN, 0}, {wake_, POLLIN, 0}};
    int n = ::poll(fds, wake_ >= 0 ? 2 : 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;  // Close: stop reading
    ssize_t got = ::read(from_, chunk.data(), chunk.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got > 0) buf.append(chunk.data(), static_cast<size_t>(got));
    // Every whole frame read so far is handled, even when the read also
    // reported the end of the stream.
    size_t start = 0;
    for (size_t zero; (zero = buf.find('\0', scanned)) != std::string::npos; scanned = zero + 1) {
      Deliver(std::string_view(buf).substr(start, zero - start));
      start = zero + 1;
    }
    buf.erase(0, start);
    scanned = buf.size();
    if (got <= 0 || buf.size() > kMaxFrame) break;
  }
  MarkClosed();
}

void CdpConn::Deliver(std::string_view frame) {
  if (frame.empty()) return;
  auto m = Decode(frame);
  if (!m) return;
  if (m->id != 0) {
    std::lock_guard lk(mu_);
    auto it = pending_.find(m->id);
    if (it == pending_.end()) return;  // its caller gave up
    it->second->answer = std::move(*m);
    pending_.erase(it);
    cv_.notify_all();
    return;
  }
  if (on_event_) on_event_(*m);
}

base::Status CdpConn::WriteFrame(std::string_view session, std::string_view method,
                                 const std::optional<json::Value>& params, int64_t id) {
  json::Object o;
  o.Set("id", json::Value(static_cast<long long>(id)));
  o.Set("method", json::Value(method));
  if (!session.empty()) o.Set("sessionId", json::Value(session));
  if (params) o.Set("params", *params);
  std::string frame = TRY(json::Write(json::Value(std::move(o)), json::GoNoHtmlOptions()));
  frame.push_back('\0');
  std::lock_guard lk(wmu_);
  if (to_ < 0) return base::Fail(PipeClosed());
  return base::WritePipeAll(to_, frame, "cdp write");
}

base::Result<json::Value> CdpConn::Call(const base::Context& ctx, std::string_view session, std::string_view method,
                                        std::optional<json::Value> params) {
  if (closed_.load()) return base::Fail(PipeClosed());
  const int64_t id = ++next_id_;
  auto slot = std::make_shared<Pending>();
  {
    std::lock_guard lk(mu_);
    pending_[id] = slot;
  }
  auto forget = [&] {
    std::lock_guard lk(mu_);
    pending_.erase(id);
  };
  if (auto st = WriteFrame(session, method, params, id); !st) {
    forget();
    if (!st.error().Is(kPipeClosedCode)) MarkClosed();
    return std::unexpected(st.error());
  }
  const uint64_t hook = ctx.OnDone([this] {
    std::lock_guard lk(mu_);
    cv_.notify_all();
  });
  std::optional<CdpMsg> answer;
  bool closed = false;
  {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return slot->answer || closed_.load() || ctx.Done(); });
    answer = std::move(slot->answer);
    closed = closed_.load();
    pending_.erase(id);
  }
  ctx.RemoveOnDone(hook);
  if (!answer) {
    if (closed) return base::Fail(PipeClosed());
    return std::unexpected(ctx.Err().error());
  }
  if (answer->error)
    return base::FailWrap(fmt::format("cdp {}", method), CdpError(*answer->error), kCdpErrorCode);
  return std::move(answer->result);
}

void CdpConn::SendAsync(std::string_view session, std::string_view method, std::optional<json::Value> params) {
  if (closed_.load()) return;
  if (auto st = WriteFrame(session, method, params, ++next_id_); !st) MarkClosed();
}

}  // namespace fernwick::recalc
