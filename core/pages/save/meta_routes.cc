// The page protocol's read-only facts: GET /_/meta (the host), GET
// /_/meta/{token} (one registered document) and GET
// /_/blockeditor-state/{token} (the page state that matches the bytes on
// disk).
#include "core/pages/save/save_road.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "core/shared/html_edits/start_tag.h"
#include "core/pages/site/answers.h"
#include "core/pages/site/save_answers.h"
#include "core/shared/entity_tag/etag.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "core/agents/bus/core.h"
#include "lib/base/strings.h"
#include "lib/base/time_format.h"
#include "lib/http/json_answer.h"
#include "lib/json/value.h"

namespace fernwick::server::save {
namespace {

// The protocol extensions every site advertises, sorted.
constexpr std::string_view kBaseExtensions[] = {
    "blockeditor",     "blockeditor-awareness-v1", "blockeditor-recovery-v1", "conditional", "data-guard-v1",
    "data-guard-v2",   "data-read",                "data-write",              "ordered-file", "recalculate",
    "receipts",        "record-awareness-v1",      "recovery-copies",         "sync",         "sync-worker",
    "unsaved-report-v1", "upload",                 "wire",
};
// The largest upload.
constexpr int64_t kMaxUploadBytes = 26214400;

json::Value Strings(const std::vector<std::string>& list) {
  json::Array a;
  for (const auto& s : list) a.push_back(json::Value(s));
  return json::Value(std::move(a));
}

}  // namespace

std::vector<std::string> SaveRoad::Extensions() const {
  std::vector<std::string> out(std::begin(kBaseExtensions), std::end(kBaseExtensions));
  if (site_.hooks().Profile) out.push_back("people");
  if (parts_.runtime.HasPageFormat()) out.push_back("blockeditor-format-v1");
  std::sort(out.begin(), out.end());
  return out;
}

void SaveRoad::HandleHostMeta(http::ResponseWriter& w, http::Request&) const {
  json::Object o;
  o.Set("spec", json::Value(1));
  o.Set("extensions", Strings(Extensions()));
  NoStoreJSON(w);
  (void)http::WriteJSON(w, 200, json::Value(std::move(o)));
}

void SaveRoad::HandleMeta(http::ResponseWriter& w, http::Request& r) const {
  auto doc = site_.LookupSession(w, r);
  if (!doc) return;
  const std::string path = doc->Path();
  auto file = site_.OpenRegisteredFile(path);
  if (!file) {
    if (file.error().message() == site::kErrRefusedLocation) {
      Logf("Refusing meta for {}: resolves to a protected location", path);
      return WriteSaveError(w, 404, "not found", "not-found", "");
    }
    Logf("Error stat {}: {}", path, file.error().message());
    return WriteError(w, 500, "stat error");
  }
  auto st = file->Stat();
  if (!st) {
    Logf("Error stat {}: {}", path, st.error().message());
    return WriteError(w, 500, "stat error");
  }
  auto bytes = file->ReadAll(SIZE_MAX);
  if (!bytes) {
    Logf("Error reading {} for meta: {}", path, bytes.error().message());
    return WriteError(w, 500, "read error");
  }
  const std::string etag = specwire::Etag(*bytes);
  std::string key, receipt;
  {
    std::lock_guard<session::File> lock(*doc);
    key = doc->HistoryKey();
    receipt = doc->SaveReceiptFor(etag);
  }
  std::string id;
  if (!versions::IDFromKey(key, &id)) id = htmlutil::ReadFernwickID(*bytes);
  const std::string rel = doc->Rel();
  const std::string name = doc->BaseName();
  const int64_t size = st->st_size;
  const std::string modified = base::FormatRFC3339(
      base::SysTime(std::chrono::seconds(st->st_mtim.tv_sec)));

  std::pair<std::string, std::vector<wire::HelperMeta>> helpers;
  helpers = needs_.helper_discovery(path);
  json::Object d;
  d.Set("etag", json::Value(etag));
  if (!helpers.first.empty()) d.Set("wireMode", json::Value(helpers.first));
  d.Set("wireBudgetMs", json::Value(wire::kWireBudgetMs));
  d.Set("maxBytes", json::Value(kMaxSaveBytes));
  if (site_.version_store()) d.Set("versions", json::Value(true));
  if (!helpers.second.empty()) d.Set("helpers", wire::HelpersValue(helpers.second));
  if (!receipt.empty()) d.Set("saveId", json::Value(receipt));
  d.Set("writable", json::Value(!site_.TrustedWriteRevoked(*doc)));
  json::Object upload;
  upload.Set("allowed", json::Value(true));
  upload.Set("maxBytes", json::Value(kMaxUploadBytes));
  upload.Set("access", json::Value("local"));
  d.Set("upload", json::Value(std::move(upload)));
  d.Set("path", json::Value(rel));
  d.Set("absolutePath", json::Value(path));
  d.Set("name", json::Value(name));
  d.Set("size", json::Value(size));
  d.Set("lastModified", json::Value(modified));
  if (!id.empty()) {
    d.Set("documentid", json::Value(id));
    d.Set("fernwickid", json::Value(id));
  }
  bool people = false;
  if (site_.hooks().Profile) {
    people = true;
    json::Object p;
    auto [pid, pname, ok] = site_.hooks().Profile();
    if (ok) {
      json::Object me;
      me.Set("id", json::Value(pid));
      me.Set("name", json::Value(pname));
      p.Set("me", json::Value(std::move(me)));
    } else {
      p.Set("me", json::Value(nullptr));
    }
    d.Set("people", json::Value(std::move(p)));
  }
  json::Object awareness;
  awareness.Set("transport", json::Value("broadcast"));
  awareness.Set("scope", json::Value(id.empty() ? "path:" + rel : "id:" + id));
  awareness.Set("label", json::Value("This computer"));
  d.Set("awareness", json::Value(std::move(awareness)));
  const std::string token = r.PathValue("token");
  json::Object state;
  state.Set("href", json::Value("/_/blockeditor-state/" + token));
  d.Set("blockeditorState", json::Value(std::move(state)));
  if (!key.empty()) {
    json::Object guard;
    guard.Set("href", json::Value("/_/data-loss/" + token));
    d.Set("dataGuard", json::Value(std::move(guard)));
  }
  if (auto actions = parts_.actions.DocumentActions(r, path)) d.Set("actions", std::move(*actions));

  json::Object o;
  o.Set("spec", json::Value(1));
  o.Set("extensions", Strings(Extensions()));
  o.Set("path", json::Value(rel));
  o.Set("absolutePath", json::Value(path));
  o.Set("name", json::Value(name));
  o.Set("size", json::Value(size));
  o.Set("lastModified", json::Value(modified));
  if (!id.empty()) {
    o.Set("documentid", json::Value(id));
    o.Set("fernwickid", json::Value(id));
  }
  o.Set("document", json::Value(std::move(d)));
  NoStoreJSON(w);
  if (people) w.header().Set("Cache-Control", "private, no-store");
  (void)http::WriteJSON(w, 200, json::Value(std::move(o)));
}

void SaveRoad::HandlePageState(http::ResponseWriter& w, http::Request& r) const {
  auto doc = site_.LookupSession(w, r);
  if (!doc) return;
  auto [if_match, has] = ListHeader(r, "If-Match");
  const std::string trimmed = base::TrimSpace(if_match);
  if (!has || trimmed.empty()) return WritePageStateError(w, 428, "precondition-required", "");
  std::unique_lock<session::File> lock(*doc);
  const std::string path = doc->Path();
  auto bytes = site_.ReadRegisteredFile(path);
  if (!bytes) {
    lock.unlock();
    return http::Error(w, "Not Found", 404);
  }
  const std::string hash = versions::Hash(*bytes);
  const std::string etag = hash.substr(0, specwire::kEtagLength);
  if (!OneTagCondition(if_match) || !specwire::IfMatchSatisfiedByTag(if_match, etag, bytes->empty())) {
    lock.unlock();
    return WritePageStateError(w, 412, "etag-mismatch", etag);
  }
  const std::string key = doc->HistoryKey();
  std::optional<pageadmission::PageStateRecord> rec;
  if (!key.empty() && site_.version_store()) {
    auto found = site_.version_store()->PageStateFor(key, path, hash);
    if (found) rec = *found;
  }
  lock.unlock();
  if (!rec) return WritePageStateError(w, 404, "no-blockeditor-state", etag);
  std::string id;
  versions::IDFromKey(key, &id);
  json::Object o;
  o.Set("documentId", json::Value(id));
  o.Set("etag", json::Value(etag));
  o.Set("generation", json::Value(rec->generation));
  o.Set("stateHash", json::Value(rec->state_hash));
  o.Set("tag", json::Value(rec->tag));
  o.Set("version", json::Value(1));
  NoStoreJSON(w);
  w.header().Set("ETag", etag);
  (void)http::WriteJSON(w, 200, json::Value(std::move(o)));
}

}  // namespace fernwick::server::save
