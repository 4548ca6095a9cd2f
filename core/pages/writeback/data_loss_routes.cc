// The data-loss routes of a site: GET /_/data-loss/{token} reads the page's
// data-loss event (after catching the guard up with the file on disk), POST
// resolves it with the person's choice ("restore", "put-back", "revert" or
// "dismiss"): the page is written back when the choice puts data back, and
// every open tab hears "Data guard resolved".
#include "core/pages/writeback/guard_writeback.h"

#include "core/history/loss_guard/guard.h"
#include "core/history/loss_guard/guard_errors.h"
#include "core/pages/site/page_json_answer.h"
#include "core/history/versions/keys.h"
#include "lib/json/reader.h"

namespace fernwick::server::guard_writeback {

namespace {

// The most of a resolve body that is read.
constexpr size_t kMaxResolveBody = 1 << 20;

constexpr std::string_view kBadBody = "A resolve takes a JSON body with an id and a choice.";
constexpr std::string_view kBadChoice = "Unknown choice. Use restore, put-back, revert or dismiss.";
constexpr std::string_view kNoPending = "There is no pending data-loss event for this HTML file.";
constexpr std::string_view kWrongEvent = "That event id does not match the pending event, which may already be resolved.";
constexpr std::string_view kRevertInstead = "The data cannot be restored onto the current page. Revert instead.";
constexpr std::string_view kNotResolved = "The data guard could not resolve this event.";

bool KnownChoice(std::string_view c) {
  return c == dataguard::kChoiceRestore || c == dataguard::kChoicePutBack || c == dataguard::kChoiceRevert ||
         c == dataguard::kChoiceDismiss;
}

// The id and choice of a resolve body; false when the first JSON value of
// the body is not an object whose "id" and "choice" are texts (or absent).
bool DecodeResolve(std::string_view body, std::string* id, std::string* choice) {
  json::ReadInfo info;
  auto v = json::ReadPrefix(body, {}, &info);
  if (!v || !v->IsObject()) return false;
  for (auto [key, into] : {std::pair{"id", id}, std::pair{"choice", choice}}) {
    const json::Value* m = v->object().Find(key);
    if (!m || m->IsNull()) continue;
    if (!m->IsString()) return false;
    *into = m->string();
  }
  return true;
}

}  // namespace

void GuardWriteBack::HandleDataLossGet(http::ResponseWriter& w, http::Request& r) const {
  auto doc = site_.LookupSession(w, r);
  if (!doc) return;
  const std::string path = doc->Path();
  base::Result<std::string> bytes;
  std::string key;
  {
    std::lock_guard<session::File> lock(*doc);
    bytes = site_.ReadRegisteredFile(path);
    key = doc->HistoryKey();
  }
  if (!bytes) return http::Error(w, "Not Found", 404);
  if (!key.empty() && parts_.guard_link.SeenHash(key, path) != versions::Hash(*bytes)) parts_.guard_link.CatchUp(doc, key);
  auto event = parts_.guard_link.Guard().CurrentEvent(key, path, [this, path] { return site_.ReadRegisteredFile(path); });
  if (!event) {
    Logf("Data guard read of {} failed: {}", doc->Rel(), event.error().message());
    return WritePageJSONError(w, 500, "The data guard could not read this HTML file.");
  }
  json::Object out;
  out.Set("event", *event ? dataguard::ClientEventJSON(**event) : json::Value());
  WritePageJSON(w, 200, json::Value(std::move(out)));
}

void GuardWriteBack::HandleDataLossResolve(http::ResponseWriter& w, http::Request& r) const {
  auto doc = site_.LookupSession(w, r);
  if (!doc) return;
  std::string id, choice;
  auto body = ReadAtMost(r.body(), kMaxResolveBody);
  if (!body || !DecodeResolve(*body, &id, &choice)) return WritePageJSONError(w, 400, kBadBody);
  if (!KnownChoice(choice)) return WritePageJSONError(w, 400, kBadChoice);
  {
    std::lock_guard<session::File> lock(*doc);
    if (site_.TrustedWriteRevoked(*doc)) return WritePageJSONError(w, 401, "This folder is no longer trusted.");
    if (!site_.ReadRegisteredFile(doc->Path())) return http::Error(w, "Not Found", 404);
  }
  const std::string host = r.header.Get("Host").empty() ? r.host : r.header.Get("Host");
  auto resolved = ResolveGuard(doc, id, choice, host);
  if (!resolved) {
    const base::Error& err = resolved.error();
    if (err.Is(dataguard::kCodeBadChoice)) return WritePageJSONError(w, 400, kBadChoice);
    if (err.Is(dataguard::kCodeNoPending)) return WritePageJSONError(w, 404, kNoPending);
    if (err.Is(dataguard::kCodeWrongEvent)) return WritePageJSONError(w, 409, kWrongEvent);
    if (err.Is(dataguard::kCodeCannotRestore) || err.Is(dataguard::kCodeNoBackup))
      return WritePageJSONError(w, 422, kRevertInstead);
    Logf("Data guard resolve of {} failed: {}", doc->Rel(), err.message());
    return WritePageJSONError(w, 500, kNotResolved);
  }
  json::Object out;
  out.Set("ok", json::Value(true));
  out.Set("choice", json::Value(resolved->Choice));
  out.Set("status", json::Value(resolved->Status));
  WritePageJSON(w, 200, json::Value(std::move(out)));
}


site::RouteHandlers GuardWriteBack::Routes() const {
  return {
      {"GET /_/data-loss/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandleDataLossGet(w, r); }},
      {"POST /_/data-loss/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandleDataLossResolve(w, r); }},
  };
}

}  // namespace fernwick::server::guard_writeback
