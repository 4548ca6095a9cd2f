#include "core/program/cli/wire_stream.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/program/cli/wire_probe.h"
#include "core/program/cli/terminal_text.h"
#include "lib/base/strings.h"
#include "core/agents/bus/envelope.h"
#include "lib/http/header.h"
#include "lib/json/scan.h"
#include "lib/json/value.h"

namespace fernwick::client {

namespace {

using std::chrono::milliseconds;

constexpr size_t kMaxLine = 1'114'112;
constexpr size_t kChunk = 64 * 1024;
constexpr milliseconds kFirstBackoff{250};
constexpr milliseconds kMaxBackoff{5000};

// Lines of a reader, "\n" or "\r\n" ended; the scan for the end of a line
// never starts over.
class LineReader {
 public:
  LineReader(http::Reader& r, std::function<void()> before_read) : r_(r), before_read_(std::move(before_read)) {}
  // The next line, or false at the end, on an error or an over-long line.
  bool Next(std::string_view* line) {
    for (;;) {
      if (const void* nl = std::memchr(buf_.data() + scanned_, '\n', buf_.size() - scanned_)) {
        size_t end = static_cast<const char*>(nl) - buf_.data();
        size_t begin = start_;
        start_ = scanned_ = end + 1;
        if (end > begin && buf_[end - 1] == '\r') --end;
        *line = std::string_view(buf_.data() + begin, end - begin);
        return true;
      }
      scanned_ = buf_.size();
      if (buf_.size() - start_ > kMaxLine) return false;
      if (before_read_) before_read_();
      // The unfinished line moves to the front once per read, never per line.
      buf_.erase(0, start_);
      scanned_ -= start_;
      start_ = 0;
      size_t old = buf_.size();
      buf_.resize(old + kChunk);
      auto n = r_.Read(buf_.data() + old, kChunk);
      buf_.resize(old + (n ? *n : 0));
      if (!n || *n == 0) return false;
    }
  }

 private:
  http::Reader& r_;
  std::function<void()> before_read_;
  std::string buf_;
  size_t start_ = 0, scanned_ = 0;
};

// Calls awake after every read that returned bytes.
class IdleReader : public http::Reader {
 public:
  IdleReader(http::Reader& r, std::function<void()> awake) : r_(r), awake_(std::move(awake)) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    auto got = r_.Read(buf, n);
    if (got && *got > 0) awake_();
    return got;
  }

 private:
  http::Reader& r_;
  std::function<void()> awake_;
};

// Cancels the armed context once it has gone `idle` without a reset. One
// thread for the whole stream.
class IdleTimer {
 public:
  IdleTimer() : thread_([this] { Loop(); }) {}
  ~IdleTimer() {
    {
      std::lock_guard lk(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Arm(base::Context ctx, milliseconds idle) {
    std::lock_guard lk(mu_);
    ctx_ = std::move(ctx);
    idle_ = idle;
    deadline_ = std::chrono::steady_clock::now() + idle;
    armed_ = true;
    cv_.notify_all();
  }
  void Reset() {
    std::lock_guard lk(mu_);
    deadline_ = std::chrono::steady_clock::now() + idle_;
  }
  void Stop() {
    std::lock_guard lk(mu_);
    armed_ = false;
    ctx_ = base::Context();
  }

 private:
  void Loop() {
    std::unique_lock lk(mu_);
    while (!quit_) {
      if (!armed_) {
        cv_.wait(lk);
      } else if (std::chrono::steady_clock::now() >= deadline_) {
        ctx_.Cancel();
        armed_ = false;
      } else {
        cv_.wait_until(lk, deadline_);
      }
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  base::Context ctx_;
  milliseconds idle_{0};
  std::chrono::steady_clock::time_point deadline_;
  bool armed_ = false, quit_ = false;
  std::thread thread_;
};

int RefusalCode(int status) { return status == 404 ? 4 : status == 409 ? 5 : 6; }

}  // namespace

namespace {

// The envelope's keys, matched as the bus's decoder matches them (ASCII
// case folded); the string-valued ones first.
constexpr std::string_view kEnvelopeKeys[] = {"type", "id", "from", "file", "helper", "document", "text", "v", "payload"};
constexpr int kKeyType = 0, kKeyID = 1, kKeyV = 7, kKeyPayload = 8;

int EnvelopeKey(std::string_view key) {
  for (int i = 0; i < static_cast<int>(std::size(kEnvelopeKeys)); ++i) {
    std::string_view k = kEnvelopeKeys[i];
    if (k.size() == key.size() && std::equal(k.begin(), k.end(), key.begin(), [](char a, char b) {
          return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b);
        })) {
      return i;
    }
  }
  return -1;
}

base::Status TakeString(std::string_view token, bool plain, std::string* out) {
  if (token.empty()) {
    out->clear();
  } else if (plain) {
    out->assign(token.substr(1, token.size() - 2));
  } else {
    *out = TRY(json::DecodeStringToken(token));
  }
  return {};
}

}  // namespace

base::Status DecodeWireFrameInto(std::string_view data, WireFrame* frame) {
  // One scan, nothing built: what the bus's decoder would refuse is refused
  // here; an envelope whose keys repeat or are escaped (never so from the
  // bus) goes to that decoder itself.
  struct {
    unsigned seen = 0;
    bool defer = false, bad = false;
    std::string_view type, id;
    bool type_plain = true, id_plain = true;
  } s;
  auto kind = json::ScanTopLevel(data, [&s](const json::ScannedMember& m) {
    if (!m.key_plain) {
      s.defer = true;
      return;
    }
    int k = EnvelopeKey(m.key);
    if (k < 0) return;
    if (s.seen & (1u << k)) s.defer = true;
    s.seen |= 1u << k;
    if (m.kind == json::Kind::kNull || k == kKeyPayload) return;
    if (k == kKeyV) {
      // An integer that fits int64: the whole number text converts.
      int64_t v = 0;
      auto r = std::from_chars(m.value.data(), m.value.data() + m.value.size(), v);
      if (m.kind != json::Kind::kNumber || r.ec != std::errc() || r.ptr != m.value.data() + m.value.size()) {
        s.bad = true;
      }
      return;
    }
    if (m.kind != json::Kind::kString) {
      s.bad = true;
    } else if (k == kKeyType) {
      s.type = m.value;
      s.type_plain = m.value_plain;
    } else if (k == kKeyID) {
      s.id = m.value;
      s.id_plain = m.value_plain;
    }
  });
  if (!kind) return base::Fail("wire: invalid envelope: " + kind.error().message(), "invalid_json");
  if (*kind != json::Kind::kNull && *kind != json::Kind::kObject) {
    return base::Fail("wire: invalid envelope: not an object", "invalid_json");
  }
  if (*kind == json::Kind::kObject && s.defer) {
    wire::Envelope e = TRY(wire::Decode(data));
    frame->type = std::move(e.type);
    frame->id = std::move(e.id);
    return {};
  }
  if (s.bad) return base::Fail("wire: invalid envelope: a key of the wrong kind", "invalid_json");
  TRY(TakeString(s.type, s.type_plain, &frame->type));
  TRY(TakeString(s.id, s.id_plain, &frame->id));
  return {};
}

base::Result<WireFrame> DecodeWireFrame(std::string_view data) {
  WireFrame f;
  TRY(DecodeWireFrameInto(data, &f));
  return f;
}

std::string WireReadStream(http::Reader& r, std::string last_id, const WireFrameFn& on_frame,
                           const std::function<void()>& drained) {
  bool handed = false;
  LineReader lines(r, [&] {
    if (handed && drained) drained();
    handed = false;
  });
  std::string pending_id, data;
  WireFrame frame;  // reused, as data is: a frame costs no allocation
  bool has_data = false;
  std::string_view line;
  while (lines.Next(&line)) {
    if (line.empty()) {
      if (!has_data) continue;
      if (DecodeWireFrameInto(data, &frame)) {
        on_frame(frame, data);
        handed = true;
        last_id = pending_id;
      }
      data.clear();
      has_data = false;
    } else if (line.front() == ':') {
      continue;
    } else if (line.starts_with("id:")) {
      // An id that could not go back in a Last-Event-ID field is ignored.
      std::string_view id = line.substr(3);
      if (id.find_first_of(std::string_view("\r\0", 2)) == std::string_view::npos) pending_id = base::TrimSpace(id);
    } else if (line.starts_with("data:")) {
      std::string_view rest = line.substr(5);
      if (rest.starts_with(' ')) rest.remove_prefix(1);
      if (has_data) data += '\n';
      data += rest;
      has_data = true;
    }
  }
  return last_id;
}

void WireAppendOneLine(std::string* out, std::string_view raw) {
  if (!std::memchr(raw.data(), '\n', raw.size()) && !std::memchr(raw.data(), '\r', raw.size())) {
    out->append(raw);
    return;
  }
  std::string compact = wire::CompactJSON(raw);
  if (!compact.empty()) {
    out->append(compact);
    return;
  }
  for (char c : raw) {
    if (c == '\r') continue;
    out->push_back(c == '\n' ? ' ' : c);
  }
}

std::string WireOneLine(std::string_view raw) {
  std::string out;
  WireAppendOneLine(&out, raw);
  return out;
}

int WireStream(const WireEnv& env, const WireStreamOptions& o) {
  auto wait = o.wait;
  if (!wait) wait = [](const base::Context& ctx, milliseconds d) { return ctx.WaitFor(d); };
  const char* role = o.handler ? "handler" : "observer";
  std::string last_id;
  milliseconds backoff = kFirstBackoff;
  bool attached = false, first = true;
  IdleTimer idle;
  for (;; first = false) {
    base::Context attempt = base::WithCancel(env.ctx);
    idle.Arm(attempt, o.idle);
    auto cands = WireResolveCandidates(o.lookup);
    if (!cands) {
      idle.Stop();
      fmt::print(env.err, "fernwick wire: {}\n", ForTerminal(cands.error().message()));
      return 1;
    }
    if (first && !o.lookup.port) {
      if (auto amb = WireAmbiguity(WireClient(), attempt, *cands, o.lookup.file); !amb) {
        idle.Stop();
        return WireReport(env.err, o.lookup.file, amb.error());
      }
    }
    auto answer = WireTry(*cands, "text/event-stream", [&](const WireCandidate& c) {
      return WireSubscribe(WireClient(), attempt, c, o.lookup.file, o.handler, o.mode, last_id);
    });
    if (!answer) {
      idle.Stop();
      if (env.ctx.Done()) return 0;
      if (!attached) return WireReport(env.err, o.lookup.file, answer.error());
      fmt::print(env.err, "[wire] {}; retrying\n", ForTerminal(answer.error().message()));
    } else if (answer->resp->status == 200) {
      fmt::print(env.err, "[wire] attached as {} to {} ({})\n", role, ForTerminal(answer->cand.Origin()),
                 ForTerminal(o.lookup.file));
      {
        IdleReader reader(answer->resp->body(), [&idle] { idle.Reset(); });
        last_id = WireReadStream(reader, last_id, o.on_frame, o.on_drained);
      }
      answer->resp.reset();
      idle.Stop();
      if (env.ctx.Done()) return 0;
      fmt::print(env.err, "[wire] stream closed; reconnecting\n");
      backoff = kFirstBackoff;
      attached = true;
    } else {
      int status = answer->resp->status;
      WireDrain(*answer->resp);
      answer->resp.reset();
      idle.Stop();
      if (!attached) {
        fmt::print(env.err, "fernwick wire: {} refused the {} subscription: {}\n", ForTerminal(answer->cand.anchor),
                   role, http::StatusText(status));
        return RefusalCode(status);
      }
      fmt::print(env.err, "[wire] {} refused the {} subscription: {}; retrying\n", ForTerminal(answer->cand.anchor),
                 role, http::StatusText(status));
    }
    if (wait(env.ctx, backoff)) return 0;
    backoff = std::min(backoff * 2, kMaxBackoff);
  }
}

}  // namespace fernwick::client
