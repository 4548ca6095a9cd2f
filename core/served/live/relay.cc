// The live-sync relay (see live_front.h).
//
// A snapshot is kept in the folder's snapshot store only when its document
// exists as a regular file: relaying under made-up names would otherwise
// keep up to 10 MiB per name. The store itself caps its bytes.
#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>

#include "core/shared/html_edits/start_tag.h"
#include "core/history/admission/floor.h"
#include "core/served/page_tokens/rel_paths.h"
#include "core/served/storage/paths.h"
#include "core/served/answers/answers.h"
#include "core/served/program_docs/program_access.h"
#include "core/served/live/live_front.h"
#include "core/agents/bus/core.h"
#include "core/agents/bus/requests.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/reader.h"
#include "lib/json/reader.h"

namespace fernwick::servedlive {
namespace {

using servedfront::KV;
using servedfront::OrderedObject;

void RelayAnswer(http::ResponseWriter& w, const http::Request& r, int status, const OrderedObject& o) {
  auto text = servedfront::JsonStringify(o);
  if (!text) {
    w.header().Set("Content-Type", "text/plain; charset=utf-8");
    return servedfront::SendText(w, r, 500, servedfront::kInternalError);
  }
  servedfront::SendJSON(w, r, status, *text);
}

void RelayError(http::ResponseWriter& w, const http::Request& r, int status, std::string_view msg) {
  RelayAnswer(w, r, status, {{"error", std::string(msg)}});
}

enum class BodyCode { kRead, kTooLarge, kNotJSON };

// The relay body: a JSON object (an empty one for any other accepted body).
struct RelayBody {
  json::Value v = json::Value::MakeObject();
  json::Value* Find(std::string_view key) { return v.object().Find(key); }
  bool Has(std::string_view key) { return Find(key) != nullptr; }
  bool Present(std::string_view key) {
    json::Value* m = Find(key);
    return m != nullptr && !m->IsNull();
  }
  // The value of key moved out as text, and whether it is a JSON string
  // (null counts as the empty text).
  std::pair<std::string, bool> TakeString(std::string_view key) {
    json::Value* m = Find(key);
    if (m == nullptr) return {"", false};
    if (m->IsNull()) return {"", true};
    if (!m->IsString()) return {"", false};
    return {std::move(m->string()), true};
  }
};

// Reads at most limit + 1 bytes of the body into out; whether it held more.
base::Result<bool> ReadLimited(http::Reader& body, size_t limit, std::string* out) {
  char buf[65536];
  while (true) {
    auto n = body.Read(buf, sizeof buf);
    if (!n) return base::Fail(n.error());
    if (*n == 0) return false;
    if (out->size() + *n > limit) return true;
    out->append(buf, *n);
  }
}

base::Result<BodyCode> ReadRelayBody(http::Request& r, RelayBody* body) {
  std::string text;
  const bool is_json = wire::IsJSONContentType(r.header.Get("Content-Type"));
  auto over = ReadLimited(r.body(), kRelayBodyLimit, &text);
  if (!over) return base::Fail(over.error());
  if (!is_json) return BodyCode::kRead;
  if (*over) return BodyCode::kTooLarge;
  std::string_view t = text;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!t.empty() && space(t.front())) t.remove_prefix(1);
  while (!t.empty() && space(t.back())) t.remove_suffix(1);
  if (t.empty()) return BodyCode::kRead;
  auto v = json::Read(t);
  if (!v) return BodyCode::kNotJSON;
  if (t.front() == '[') return v->IsArray() ? BodyCode::kRead : BodyCode::kNotJSON;
  if (!v->IsObject()) return BodyCode::kNotJSON;
  body->v = std::move(*v);
  return BodyCode::kRead;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string RealOr(const std::string& path) {
  auto real = base::filepath::EvalSymlinks(path);
  return real ? *real : path;
}

}  // namespace

int64_t LiveFront::NowMs() const {
  if (cfg_.now) return cfg_.now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool LiveFront::RelayTargetBlocked(const http::Request& r) const {
  if (!cfg_.wire || !cfg_.registry) return false;
  const std::string rel = pagetokens::ResolveResourceFromHref(DocumentURLHeader(r));
  if (rel.empty()) return false;
  auto target = serveddocs::ResolveWriteTarget(*cfg_.registry, rel);
  if (!target) return false;
  return cfg_.wire->RelayBlocked(RealOr(*target));
}

base::Status LiveFront::ServeRelay(http::ResponseWriter& w, http::Request& r, std::string_view route) {
  RelayBody body;
  auto code = ReadRelayBody(r, &body);
  if (!code) return base::Fail(code.error());
  if (*code == BodyCode::kTooLarge) {
    w.header().Set("Content-Type", "text/plain; charset=utf-8");
    servedfront::SendText(w, r, 413, servedfront::kInternalError);
    return base::Ok();
  }
  if (*code == BodyCode::kNotJSON) {
    w.header().Set("Content-Type", "text/plain; charset=utf-8");
    servedfront::SendText(w, r, 400, "Bad request");
    return base::Ok();
  }
  const bool save_route = route == "/live-sync/save";
  const bool has_snapshot = body.Present("snapshot") || (save_route && body.Present("html"));
  const bool has_document = body.Present("document");

  const std::string url = DocumentURLHeader(r);
  if (url.empty()) return RelayError(w, r, 400, "Document-URL header is required"), base::Ok();
  const std::string rel = pagetokens::ResolveResourceFromHref(url);
  if (rel.empty()) return RelayError(w, r, 400, "could not resolve file from Document-URL"), base::Ok();
  if (has_snapshot == has_document)
    return RelayError(w, r, 400, "Send exactly one of snapshot or document."), base::Ok();
  const std::string key = has_document ? "document" : (body.Present("snapshot") ? "snapshot" : "html");
  auto [markup, is_string] = body.TakeString(key);
  if (!is_string) return RelayError(w, r, 400, "a snapshot or a document must be a string"), base::Ok();
  if (route == "/sync" && !htmlutil::HasHTMLTag(markup))
    return RelayError(w, r, 422, "Not a complete HTML document."), base::Ok();
  std::optional<std::string> identity_map;
  if (json::Value* map = body.Find("identityMap")) {
    if (!map->IsObject()) return RelayError(w, r, 400, "identityMap must be a plain object."), base::Ok();
    auto raw = servedfront::JsonStringify(*map);
    if (!raw) return RelayError(w, r, 400, "identityMap must be a plain object."), base::Ok();
    identity_map = std::move(*raw);
  }
  auto [etag, etag_ok] = body.TakeString("etag");
  if (body.Has("etag") && !etag_ok) return RelayError(w, r, 400, "etag must be a string."), base::Ok();
  std::shared_ptr<commits::CommitHost> commits = cfg_.commits.lock();
  if (!commits || !cfg_.registry) {
    return RelayError(w, r, 503, "live sync is not available for this folder"), base::Ok();
  }
  std::string cleaned = commits->CanonicalForWrite(htmlutil::StripToken(std::move(markup)));
  auto target = serveddocs::ResolveWriteTarget(*cfg_.registry, rel);
  if (!target) {
    const int status = served::PathErrorStatus(target.error());
    return RelayError(w, r, status == 0 ? 400 : status, target.error().message()), base::Ok();
  }
  const std::string real = RealOr(*target);
  if (cfg_.wire && cfg_.wire->RelayBlocked(real)) return RelayError(w, r, 403, kRelayOff), base::Ok();
  const int64_t floor = floors_.Of(*target);
  if (pageadmission::FormatCapability(r.header.Get("X-Wisp-Blockeditor-Format")) < floor) {
    RelayAnswer(w, r, 409,
                {{"code", "blockeditor-format-upgrade-required"},
                 {"msg", "This document uses a newer page format; update the editor to keep writing."}});
    return base::Ok();
  }
  auto [sender, sender_ok] = body.TakeString("sender");
  if (!sender_ok) sender.clear();
  std::string for_tabs = commits->ProjectLiveHTML(rel, *target, cleaned);
  auto step = [&] {
    if (has_document) {
      cfg_.live->Broadcast(rel, "saved", std::move(for_tabs), sender, std::nullopt, "");
      return;
    }
    if (IsRegularFile(*target)) {
      served::SnapshotStore& store = commits->store();
      served::SnapshotEntry old = store.Snapshot(rel);
      store.SetSnapshot(rel, std::move(cleaned), old.found && old.UserDriven, old.found && old.UserDrivenSet,
                        NowMs());
    }
    cfg_.live->Broadcast(rel, "live", std::move(for_tabs), sender, std::move(identity_map), etag);
  };
  if (cfg_.wire) {
    if (!cfg_.wire->WhileRelayAllowed(real, step)) return RelayError(w, r, 403, kRelayOff), base::Ok();
  } else {
    step();
  }
  RelayAnswer(w, r, 200, {{"success", true}});
  return base::Ok();
}

bool LiveFront::ServeWire(http::ResponseWriter& w, http::Request& r) {
  if (!cfg_.wire_handler) return false;
  cfg_.wire_handler(w, r);
  return true;
}

}  // namespace fernwick::servedlive
