// The live-sync routes of a site: the event stream of one tab (GET /_/sync,
// GET /_/live-sync/stream), the shared stream of the origin's worker script
// (GET /_/sync?s=...), the route on which a tab posts its unsaved page or
// announces a stored one (POST /_/sync, POST /_/live-sync/save), and the
// worker script itself (GET /_/sync/worker.js).
//
// Documents are found from page addresses, not tokens. A subscription is
// added under the document's write lock, so a save either finished before
// the stream's resume point was taken or publishes after it. Each stream
// is written from its own bounded queue, one writer at a time: by the
// publisher that queued a frame while the stream was idle (without
// waiting), else by the stream's own request thread, which also pushes out
// what the connection did not take at once.
#include "core/pages/tabs/live.h"

#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "core/shared/html_edits/banner.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/history/admission/floor.h"
#include "core/pages/site/answers.h"
#include "core/pages/site/guards.h"
#include "core/pages/site/save_answers.h"
#include "core/agents/event_frames/frame.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/reader.h"
#include "lib/http/url.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::server::live {

namespace fp = base::filepath;

namespace {

constexpr std::string_view kKeepalive = ": keepalive\n\n";
constexpr std::string_view kRelayOff =
    "live sync relay is off for installed HTML file apps and HTML files with wire helpers or linked agent sessions";

// Writes the tag and the frame and pushes them out within the write deadline.
bool WriteQueued(http::ResponseWriter& w, std::string_view tag, std::string_view frame) {
  if (!w.SetWriteDeadline(std::chrono::steady_clock::now() + kStreamWriteLimit)) return false;
  if (!tag.empty() && !w.Write(tag)) return false;
  if (!w.Write(frame)) return false;
  return static_cast<bool>(w.Flush());
}

void StreamHeaders(http::ResponseWriter& w) {
  w.header().Set("Content-Type", "text/event-stream");
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("Connection", "keep-alive");
  w.header().Set("X-Accel-Buffering", "no");
  w.WriteHeader(200);
}

// What a tab posts on the save route.
struct LiveSaveBody {
  std::optional<std::string> snapshot, document, html;
  std::string sender, etag;
  std::optional<std::string> identity_map;  // compact JSON text, when the key was sent
};

// The page-format floors of stored pages, each remembered with the status of
// the file it was read from (taken through the handle it was read with): a
// tab relays its page often, and its stored page changes only when written.
class FloorMemo {
 public:
  // The floor remembered for path at this status, if any.
  std::optional<int64_t> Find(const std::string& path, const struct stat& st) {
    std::lock_guard lock(mu_);
    auto it = floors_.find(path);
    if (it == floors_.end() || !Same(it->second.st, st)) return std::nullopt;
    return it->second.floor;
  }
  void Put(const std::string& path, const struct stat& st, int64_t floor) {
    std::lock_guard lock(mu_);
    if (floors_.size() >= kMaxEntries && !floors_.contains(path)) floors_.clear();
    floors_[path] = Entry{st, floor};
  }

 private:
  static constexpr size_t kMaxEntries = 256;
  struct Entry {
    struct stat st;
    int64_t floor;
  };
  static bool Same(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
  }
  std::mutex mu_;
  std::unordered_map<std::string, Entry> floors_;
};

FloorMemo& StoredFloors() {
  static FloorMemo memo;
  return memo;
}

// The id the tab's saves name the stream by (the "stream-id" value), ""
// when absent or not of the form of a resume id.
std::string StreamIDParam(const http::Request& r) {
  std::string id = r.QueryValue("stream-id");
  if (!ValidResumeID(id)) id.clear();
  return id;
}

// Decodes the body; false when it is not a JSON object of the right types.
bool DecodeLiveSave(std::string_view text, LiveSaveBody* out) {
  auto v = json::Read(text);
  if (!v || !v->IsObject()) return false;
  // Texts are moved out: a page is never copied here.
  auto text_member = [&](std::string_view key, std::optional<std::string>* into) {
    json::Value* m = v->object().Find(key);
    if (!m || m->IsNull()) return true;
    if (!m->IsString()) return false;
    *into = std::move(m->string());
    return true;
  };
  std::optional<std::string> sender, etag;
  if (!text_member("snapshot", &out->snapshot) || !text_member("document", &out->document) ||
      !text_member("html", &out->html) || !text_member("sender", &sender) || !text_member("etag", &etag))
    return false;
  out->sender = sender.value_or("");
  out->etag = etag.value_or("");
  if (const json::Value* m = v->object().Find("identityMap")) {
    auto written = json::Write(*m, json::GoNoHtmlOptions());
    if (!written) return false;
    out->identity_map = std::move(*written);
  }
  return true;
}

}  // namespace

std::shared_ptr<session::File> Live::ResolvePageURL(const http::Request& r, std::string_view page_url) const {
  if (page_url.empty()) return nullptr;
  auto u = http::Parse(page_url);
  if (!u || u->scheme != "http" || u->host != r.host) return nullptr;
  std::string rel = ExtractFilePath(base::TrimPrefix(u->path, "/"));
  if (rel.empty()) rel = "index.html";
  auto abs = ValidatePath(rel, site_.Sessions()->HomeDir());
  if (!abs) return nullptr;
  if (auto resolved = fp::EvalSymlinks(*abs)) return site_.Sessions()->LookupByPath(fp::Clean(*resolved));
  return site_.Sessions()->LookupByEarlierPath(fp::Clean(*abs));
}

void Live::ServeStream(http::ResponseWriter& w, LiveStream& stream, const std::vector<std::string>& openings) const {
  for (const std::string& bytes : openings) {
    if (!WriteQueued(w, "", bytes)) return;
  }
  // From here on a publisher that finds the stream idle writes its frame
  // itself, without waiting: this thread is woken for the rest of a frame
  // the connection did not take at once, and for what publishers leave.
  if (w.WritesReady()) {
    stream.OpenWrites([&w](std::string_view bytes, std::shared_ptr<const void> owner) {
      return w.WriteReady(bytes, std::move(owner));
    });
  }
  auto keepalive = std::chrono::steady_clock::now() + stream_keepalive_;
  std::string tag;
  std::shared_ptr<const std::string> frame;
  for (;;) {
    switch (stream.Next(keepalive, &tag, &frame)) {
      case LiveStream::Wake::kEnded:
        return;
      case LiveStream::Wake::kDeadline:
        if (!WriteQueued(w, "", kKeepalive)) return;
        keepalive = std::chrono::steady_clock::now() + stream_keepalive_;
        break;
      case LiveStream::Wake::kFrame:
        if (!WriteQueued(w, tag, *frame)) return;
        frame.reset();
        break;
      case LiveStream::Wake::kFinish:
        if (!WriteQueued(w, "", "")) return;
        break;
    }
    stream.Written();
  }
}

void Live::HandleLiveSyncStream(http::ResponseWriter& w, http::Request& r) const {
  if (r.query().Has("s")) return HandleSharedSyncStream(w, r);
  std::string page_url = r.QueryValue("document-url");
  if (page_url.empty()) page_url = r.QueryValue("page-url");
  if (page_url.empty()) return http::Error(w, "Bad Request", 400);
  auto doc = ResolvePageURL(r, page_url);
  if (!doc) return http::Error(w, "Not Found", 404);
  const std::string lane = r.QueryValue("lane") == "saved" ? "saved" : "live";
  std::string resume_id = r.QueryValue("resume-id");
  if (!ValidResumeID(resume_id)) {
    resume_id.clear();
    Logf("live-sync stream for {} has no resume-id; Last-Event-ID recovery only", doc->Rel());
  }
  if (!w.SetWriteDeadline({})) {
    Logf("live-sync: cannot clear write deadline: {}", "the connection keeps its deadline");
    return http::Error(w, "Not Implemented", 501);
  }
  std::unique_ptr<LiveStream> stream = notices_ ? notices_->OpenStream(r.context(), kStreamQueueFrames) : nullptr;
  if (!stream) return http::Error(w, "Service Unavailable", 503);
  StreamStart start;
  {
    std::lock_guard<session::File> lock(*doc);
    start = stream->Subscribe(doc, lane, sse::ParseLastEventID(r), std::move(resume_id), StreamIDParam(r), "");
  }
  StreamHeaders(w);
  if (!w.Flush()) {
    Logf("live-sync: cannot flush stream: {}", "the client went away");
    return;
  }
  std::vector<std::string> openings;
  openings.reserve(start.replay.size() + 1);
  openings.push_back(sse::CursorFrame(start.resume_point, start.resync));
  for (const auto& f : start.replay) openings.push_back(*f);
  ServeStream(w, *stream, openings);
}

void Live::HandleSharedSyncStream(http::ResponseWriter& w, http::Request& r) const {
  const std::vector<std::string>& values = r.query().All("s");
  if (values.size() > kMaxSharedSubs) return http::Error(w, "Bad Request", 400);
  std::vector<SharedEntry> entries;
  entries.reserve(values.size());
  for (const std::string& v : values) {
    auto e = ParseSharedEntry(v);
    if (!e) return http::Error(w, "Bad Request", 400);
    entries.push_back(std::move(*e));
  }
  if (!w.SetWriteDeadline({})) {
    Logf("live-sync: cannot clear write deadline: {}", "the connection keeps its deadline");
    return http::Error(w, "Not Implemented", 501);
  }
  std::unique_ptr<LiveStream> stream = notices_ ? notices_->OpenStream(r.context(), kSharedQueueFrames) : nullptr;
  if (!stream) return http::Error(w, "Service Unavailable", 503);
  // Each entry's cursor, then its replay frames behind its tag.
  const std::string stream_id = StreamIDParam(r);
  std::vector<std::string> openings;
  for (size_t k = 0; k < entries.size(); ++k) {
    auto doc = ResolvePageURL(r, entries[k].page_url);
    if (!doc) {
      openings.push_back(SharedNotFoundFrame(k));
      continue;
    }
    const std::string tag = fmt::format("event: s{}\n", k);
    StreamStart start;
    {
      std::lock_guard<session::File> lock(*doc);
      start = stream->Subscribe(doc, entries[k].lane, entries[k].position, "", stream_id, tag);
    }
    openings.push_back(SharedCursorFrame(k, start.resume_point, start.resync));
    for (const auto& f : start.replay) openings.push_back(tag + *f);
  }
  StreamHeaders(w);
  if (!w.Flush()) {
    Logf("live-sync: cannot flush stream: {}", "the client went away");
    return;
  }
  ServeStream(w, *stream, openings);
}

void Live::HandleLiveSyncSave(http::ResponseWriter& w, http::Request& r) const {
  const bool sync_route = r.path() == "/_/sync";
  // 1-2. The document, and whether its relay is allowed.
  std::string page_url = r.header.Get("Document-URL");
  if (page_url.empty()) page_url = r.header.Get("Page-URL");
  auto doc = ResolvePageURL(r, page_url);
  if (!doc) return WriteError(w, 404, "unknown page");
  const std::string path = doc->Path();
  if (relay_.blocked(path)) return WriteError(w, 403, kRelayOff);
  // 3-4. The body.
  r.LimitBody(kMaxLiveSaveBytes);
  auto raw = http::ReadAll(r.body());
  if (!raw) {
    if (raw.error().Is(base::kTooLarge) || r.body_overflowed()) return WriteError(w, 413, "body too large (max 12MB)");
    return WriteError(w, 500, "read error");
  }
  LiveSaveBody body;
  if (!DecodeLiveSave(*raw, &body)) return WriteError(w, 400, "invalid json body");
  raw->clear();
  raw->shrink_to_fit();
  // 5-7. What was sent: a live text or a stored document, exactly one.
  std::optional<std::string>* live = body.snapshot ? &body.snapshot : (!sync_route && body.html ? &body.html : nullptr);
  if ((live != nullptr) == body.document.has_value())
    return WriteError(w, 400, "send exactly one of snapshot or document");
  const bool saved_lane = body.document.has_value();
  std::string picked = std::move(saved_lane ? *body.document : **live);
  if (sync_route && !htmlutil::HasHTMLTag(picked)) return WriteError(w, 422, "not a complete HTML document");
  if (picked.empty()) return WriteError(w, 400, "missing snapshot");
  if (body.sender.size() > kMaxSenderBytes) return WriteError(w, 400, "invalid sender");
  // 8. The page-format floor of the stored page.
  std::string key;
  {
    std::lock_guard<session::File> lock(*doc);
    key = doc->HistoryKey();
    std::optional<int64_t> stored_floor;
    if (auto file = site_.OpenRegisteredFile(path)) {
      auto st = file->Stat();
      if (st) stored_floor = StoredFloors().Find(path, *st);
      if (!stored_floor) {
        if (auto stored = file->ReadAll(SIZE_MAX)) {
          stored_floor = pageadmission::PageFormatFloor(*stored);
          if (st) StoredFloors().Put(path, *st, *stored_floor);
        }
      }
    }
    if (stored_floor) {
      const int64_t floor = *stored_floor;
      if (floor > 0 && pageadmission::FormatCapability(r.header.Get("X-Wisp-Blockeditor-Format")) < floor) {
        pageadmission::FormatRefusal refusal;
        refusal.minimum = floor;
        return WriteFormatRefusal(w, refusal);
      }
    }
  }
  // 10. An identity map is an object (checked before the page is prepared;
  // it answers the same).
  if (body.identity_map && !body.identity_map->starts_with("{"))
    return WriteError(w, 400, "identityMap must be an object");
  const std::string_view identity_map = body.identity_map ? std::string_view(*body.identity_map) : "";
  // 9. The page as tabs receive it.
  const std::string host = r.header.Get("Host").empty() ? r.host : r.header.Get("Host");
  std::string page = runtime_.CanonicalForWrite(host, htmlutil::StripOfflineBoot(std::move(picked)));
  page = ForBrowserFile(*doc, page, key, "http://" + site_.Host() + "/" + doc->Rel());
  // 11. Relayed only while the relay is still allowed.
  bool ran = relay_.while_allowed(path, [&] {
    if (!notices_) return;
    if (saved_lane) notices_->BroadcastSaved(*doc, std::move(page), body.sender);
    else notices_->Relay(*doc, std::move(page), body.sender, body.etag, identity_map);
  });
  if (!ran) return WriteError(w, 403, kRelayOff);
  NoStoreJSON(w);
  w.WriteHeader(200);
  (void)w.Write("{\"ok\":true}\n");
}

void Live::HandleSyncWorker(http::ResponseWriter& w, http::Request& r) const {
  w.header().Set("Content-Type", "text/javascript; charset=utf-8");
  w.header().Set("X-Content-Type-Options", "nosniff");
  w.header().Set("Cache-Control", "no-cache");
  w.WriteHeader(200);
  if (r.method != "HEAD") (void)w.Write(SyncWorkerScript());
}

}  // namespace fernwick::server::live
