// The live stream routes (see live_front.h).
#include <fmt/format.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/served/page_tokens/rel_paths.h"
#include "core/served/answers/answers.h"
#include "core/served/live/live_front.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::servedlive {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::string CursorFrame(int64_t cursor, bool resync) {
  return fmt::format("event: cursor\nid: {}\ndata: {{\"seq\":{}{}}}\n\n", cursor, cursor,
                     resync ? ",\"resync\":true" : "");
}

std::string SharedCursor(size_t i, int64_t cursor, bool resync) {
  return fmt::format("event: cursor\ndata: {{\"sub\":{},\"seq\":{}{}}}\n\n", i, cursor,
                     resync ? ",\"resync\":true" : "");
}

std::string SharedRefusal(size_t i) {
  return fmt::format("event: cursor\ndata: {{\"sub\":{},\"error\":\"not-found\"}}\n\n", i);
}

void StartEventStream(http::ResponseWriter& w, std::string_view cache_control) {
  w.header().Set("Content-Type", "text/event-stream");
  w.header().Set("Cache-Control", cache_control);
  w.header().Set("Connection", "keep-alive");
  w.header().Set("X-Accel-Buffering", "no");
  w.header().Del("Content-Length");
  servedfront::PoweredBy(w);
  w.WriteHeader(200);
  (void)w.Flush();
}

// Writes text within the deadline; false when the stream is broken.
bool WriteNow(http::ResponseWriter& w, std::string_view text, std::chrono::milliseconds limit) {
  if (!w.SetWriteDeadline(SteadyClock::now() + limit)) return false;
  bool ok = static_cast<bool>(w.Write(text)) && static_cast<bool>(w.Flush());
  (void)w.SetWriteDeadline({});
  return ok;
}

// Writes the queue's frames and a comment at every interval until the
// request ends, a write fails or the hub closed the queue; then cleans up.
void HoldStream(http::ResponseWriter& w, const http::Request& r, StreamQueue& q, std::chrono::milliseconds interval,
                std::string_view comment, std::chrono::milliseconds limit) {
  const uint64_t hook = r.context().OnDone([&q] { q.Close(); });
  if (r.context().Done()) q.Close();
  auto next_comment = SteadyClock::now() + interval;
  std::string text;
  for (;;) {
    text.clear();
    const StreamQueue::Wake wake = q.Take(next_comment, &text);
    if (wake == StreamQueue::Wake::kClosed) break;
    if (wake == StreamQueue::Wake::kDeadline) {
      next_comment = SteadyClock::now() + interval;
      text = std::string(comment);
    }
    if (!WriteNow(w, text, limit)) break;
  }
  q.Close();
  r.context().RemoveOnDone(hook);
}

}  // namespace

std::string DocumentURLHeader(const http::Request& r) {
  std::string v = r.header.Get("Document-URL");
  if (v.empty()) v = r.header.Get("Page-URL");
  return v;
}

int64_t ParseLastEventID(const http::Request& r) {
  std::string v = r.header.Get("Last-Event-ID");
  if (v.empty()) v = r.QueryValue("lastEventId");
  const std::string t(base::TrimSpace(v));
  if (t.empty()) return 0;
  // A decimal floating-point number, all of it (no hex, no "inf", no "nan").
  for (char c : t)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return 0;
  char* end = nullptr;
  const double d = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(d) || d <= 0 || d != std::floor(d) ||
      d > static_cast<double>(kMaxSince))
    return 0;
  return static_cast<int64_t>(d);
}

std::optional<SharedEntry> ParseSharedEntry(std::string_view s) {
  const size_t c1 = s.find(':');
  if (c1 == std::string_view::npos) return std::nullopt;
  const std::string_view lane = s.substr(0, c1);
  if (lane != "live" && lane != "saved") return std::nullopt;
  const std::string_view rest = s.substr(c1 + 1);
  const size_t c2 = rest.find(':');
  if (c2 == std::string_view::npos) return std::nullopt;
  const std::string_view digits = rest.substr(0, c2);
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t since = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), since);
  if (since > kMaxSince) return std::nullopt;
  return SharedEntry{std::string(lane), since, std::string(rest.substr(c2 + 1))};
}

bool SameOriginStream(const http::Request& r) {
  if (r.header.Get("Sec-Fetch-Site") != "same-origin") return false;
  if (!r.header.Has("Origin")) return true;
  return r.header.Get("Origin") == "http://" + r.host;
}

void LiveFront::ServeLiveStream(http::ResponseWriter& w, http::Request& r) {
  const std::string uri = r.target.empty() ? r.url.RequestURI() : r.target;
  if (uri.starts_with("/_/sync") && r.query().Has("s")) return SharedStream(w, r, r.query().All("s"));
  std::string url = r.QueryValue("document-url");
  if (url.empty()) url = r.QueryValue("page-url");
  w.header().Set("Content-Type", "text/plain; charset=utf-8");
  if (url.empty()) return servedfront::SendText(w, r, 400, "document-url parameter required");
  const std::string rel = pagetokens::ResolveResourceFromHref(url);
  if (rel.empty()) return servedfront::SendText(w, r, 400, "could not resolve file from document-url");
  const std::string lane = r.QueryValue("lane") == "saved" ? "saved" : "live";
  StartEventStream(w, "no-cache");
  const int64_t since = ParseLastEventID(r);
  auto q = std::make_shared<StreamQueue>();
  const std::string key = cfg_.live->Key(rel);
  LiveHub& hub = cfg_.live->hub();
  hub.Session([&] {
    Resume res = cfg_.live->ResumeLocked(rel, lane, since);
    q->Put(CursorFrame(res.cursor, res.resync));
    for (std::string& f : res.frames) q->Put(std::move(f));
    hub.SubscribeLocked(key, q, "", lane);
    q->Put(": connected\n\n");
  });
  HoldStream(w, r, *q, cfg_.ping, ": ping\n\n", cfg_.write_limit);
  hub.Unsubscribe(key, q.get(), "");
}

std::optional<std::string> LiveFront::ResolveSharedFile(const http::Request& r, std::string_view href) const {
  if (!pagetokens::HrefIsThisOrigin(href, r.host)) return std::nullopt;
  std::string rel = pagetokens::ResolveResourceFromHref(href);
  if (rel.empty() || !cfg_.registry) return std::nullopt;
  auto path = cfg_.registry->ResolveRead(rel);
  if (!path) return std::nullopt;
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return rel;
}

void LiveFront::SharedStream(http::ResponseWriter& w, http::Request& r, const std::vector<std::string>& values) {
  w.header().Set("Content-Type", "text/plain; charset=utf-8");
  if (!SameOriginStream(r)) return servedfront::SendText(w, r, 403, "Forbidden");
  if (values.empty() || values.size() > kMaxSharedEntries) return servedfront::SendText(w, r, 400, "Bad Request");
  std::vector<SharedEntry> entries;
  for (const std::string& v : values) {
    auto e = ParseSharedEntry(v);
    if (!e) return servedfront::SendText(w, r, 400, "Bad Request");
    entries.push_back(std::move(*e));
  }
  std::vector<std::optional<std::string>> files;
  for (const SharedEntry& e : entries) files.push_back(ResolveSharedFile(r, e.href));
  StartEventStream(w, "no-store");
  auto q = std::make_shared<StreamQueue>(kQueueFrames + entries.size());
  struct Sub {
    std::string key;
    std::string tag;
  };
  std::vector<Sub> subs;
  LiveHub& hub = cfg_.live->hub();
  hub.Session([&] {
    for (size_t i = 0; i < entries.size(); i++) {
      if (!files[i]) {
        q->Put(SharedRefusal(i));
        continue;
      }
      const std::string lane = entries[i].lane == "saved" ? "saved" : "live";
      const std::string tag = fmt::format("event: s{}\n", i);
      Resume res = cfg_.live->ResumeLocked(*files[i], lane, entries[i].since);
      q->Put(SharedCursor(i, res.cursor, res.resync));
      for (std::string& f : res.frames) q->Put(tag, std::make_shared<const std::string>(std::move(f)));
      Sub s{cfg_.live->Key(*files[i]), tag};
      hub.SubscribeLocked(s.key, q, s.tag, lane);
      subs.push_back(std::move(s));
    }
  });
  HoldStream(w, r, *q, cfg_.keepalive, ": keepalive\n\n", cfg_.write_limit);
  for (const Sub& s : subs) hub.Unsubscribe(s.key, q.get(), s.tag);
}

}  // namespace fernwick::servedlive
