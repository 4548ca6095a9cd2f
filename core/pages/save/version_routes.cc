// The history routes of a page: GET /_/versions/{token} (every version,
// newest first), GET /_/version/{token}/{name} (one version's markup) and
// POST /_/restore/{token}/{name} (a version written back after the current
// bytes were kept as a pinned safety copy).
#include "core/pages/save/save_road.h"

#include <mutex>

#include "core/shared/html_edits/banner.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/history/admission/floor.h"
#include "core/pages/site/answers.h"
#include "core/pages/state/ordered_save.h"
#include "core/pages/site/save_answers.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/names.h"
#include "core/history/versions/store.h"
#include "lib/base/strings.h"
#include "lib/http/json_answer.h"
#include "lib/json/value.h"

namespace fernwick::server::save {
namespace {

base::Error Refusal(int status, std::string_view message) {
  return base::Error(std::string(message), fmt::format("restore_{}", status));
}

}  // namespace

int RestoreRefusalStatus(const base::Error& err) {
  constexpr std::string_view kPrefix = "restore_";
  if (!base::HasPrefix(err.code(), kPrefix)) return 0;
  return std::atoi(err.code().c_str() + kPrefix.size());
}

std::string SaveRoad::HistoryKeyLocked(session::File& doc) const {
  if (!doc.HistoryKey().empty()) return doc.HistoryKey();
  const std::string path = doc.Path();
  auto bytes = site_.ReadRegisteredFile(path);
  if (!bytes) return versions::Key(path, "");
  bool minted = false;
  return site_.EnsureHistoryKeyLocked(doc, *bytes, &minted);
}

void SaveRoad::HandleListVersions(http::ResponseWriter& w, http::Request& r) const {
  auto doc = site_.LookupSession(w, r);
  if (!doc) return;
  base::Result<std::vector<versions::Entry>> list = std::vector<versions::Entry>{};
  {
    std::lock_guard<session::File> lock(*doc);
    doc->WaitPublications();
    const std::string key = HistoryKeyLocked(*doc);
    if (site_.version_store()) list = site_.version_store()->Recent(key, doc->Path(), -1);
  }
  if (!list) {
    Logf("Error listing versions for {}: {}", doc->Rel(), list.error().message());
    return WriteError(w, 500, "list error");
  }
  json::Array entries;
  for (const auto& e : *list) entries.push_back(versions::EntryToJSON(e));
  json::Object o;
  o.Set("name", json::Value(doc->BaseName()));
  o.Set("ok", json::Value(true));
  o.Set("versions", json::Value(std::move(entries)));
  NoStoreJSON(w);
  (void)http::WriteJSON(w, 200, json::Value(std::move(o)));
}

void SaveRoad::HandleReadVersion(http::ResponseWriter& w, http::Request& r) const {
  auto doc = site_.LookupSession(w, r);
  if (!doc) return;
  const std::string name = r.PathValue("name");
  if (!versions::ParseEntryName(name)) return WriteError(w, 400, "invalid version name");
  base::Result<std::string> bytes = base::Fail("server: no version store");
  {
    std::lock_guard<session::File> lock(*doc);
    doc->WaitPublications();
    const std::string key = HistoryKeyLocked(*doc);
    if (site_.version_store()) bytes = site_.version_store()->Read(key, doc->Path(), name);
  }
  if (!bytes) {
    Logf("Error reading version {} of {}: {}", name, doc->Rel(), bytes.error().message());
    return WriteSaveError(w, 404, "version not found", "not-found", "");
  }
  w.header().Set("Content-Type", "text/html; charset=utf-8");
  w.header().Set("Cache-Control", "no-store");
  w.WriteHeader(200);
  if (r.method != "HEAD") (void)w.Write(*bytes);
}

void SaveRoad::HandleRestoreVersion(http::ResponseWriter& w, http::Request& r) {
  auto doc = site_.LookupSession(w, r);
  if (!doc) return;
  if (site_.TrustedWriteRevoked(*doc)) return WriteError(w, 401, "invalid token");
  const std::string name = r.PathValue("name");
  auto restored = RestoreVersion(doc, r.host, name);
  if (!restored) {
    int status = RestoreRefusalStatus(restored.error());
    if (status == 0) return WriteError(w, 500, "write error");
    return WriteError(w, status, restored.error().message());
  }
  json::Object o;
  o.Set("msg", json::Value("Restored " + name));
  o.Set("msgType", json::Value("success"));
  o.Set("ok", json::Value(true));
  NoStoreJSON(w);
  (void)http::WriteJSON(w, 200, json::Value(std::move(o)));
}

base::Status SaveRoad::RestoreVersion(const std::shared_ptr<session::File>& doc, std::string_view host,
                                    std::string_view name) {
  auto bytes = RestoreVersionBytes(doc, host, name);
  if (!bytes) return std::unexpected(bytes.error());
  if (site_.hooks().Saved) site_.hooks().Saved(doc->Path(), *bytes);
  return {};
}

base::Result<std::string> SaveRoad::RestoreVersionBytes(const std::shared_ptr<session::File>& docp,
                                                      std::string_view host, std::string_view name_view) {
  session::File& doc = *docp;
  const std::string name(name_view);
  if (!versions::ParseEntryName(name)) return std::unexpected(Refusal(400, "invalid version name"));
  if (!site_.version_store()) return std::unexpected(Refusal(404, "version not found"));
  std::unique_lock<session::File> lock(doc);
  doc.WaitPublications();
  const std::string key = HistoryKeyLocked(doc);
  const std::string path = doc.Path();
  const std::string rel = doc.Rel();
  // The current bytes: kept as the safety copy before anything is written.
  std::optional<std::string> current;
  if (auto bytes = site_.ReadRegisteredFile(path); bytes) {
    current = std::move(*bytes);
  } else if (!bytes.error().Is(base::kNotExist)) {
    Logf("Refusing to restore {}: current file cannot be read: {}", rel, bytes.error().message());
    return std::unexpected(Refusal(500, "current file cannot be read, so no safety backup is possible"));
  }
  auto version = site_.version_store()->Read(key, path, name);
  if (!version) {
    Logf("Error reading version {} of {}: {}", name, rel, version.error().message());
    return std::unexpected(Refusal(404, "version not found"));
  }
  std::string restored = htmlutil::StripBanner(std::move(*version));
  if (static_cast<int64_t>(restored.size()) > kMaxSaveBytes)
    return std::unexpected(Refusal(413, "version is too large to restore"));
  if (!htmlutil::IsCompleteHTMLDocument(restored)) {
    Logf("Refusing to restore {} of {}: not a complete HTML document", name, rel);
    return std::unexpected(Refusal(400, "version is not a complete HTML document"));
  }
  if (current) {
    auto kept = site_.version_store()->Keep(key, path, *current);
    base::Status pinned = kept ? site_.version_store()->Pin(key, path, kept->name) : base::Status(std::unexpected(kept.error()));
    if (!pinned) {
      Logf("Refusing to restore {}: safety backup failed: {}", rel, pinned.error().message());
      return std::unexpected(Refusal(500, "could not create a safety backup"));
    }
  }
  // The bytes to write: no serving marks, no page id, stored runtime
  // addresses, the higher page-format floor, the current sheet record.
  std::string out = htmlutil::StripFernwickID(htmlutil::StripToken(std::move(restored)));
  out = parts_.runtime.CanonicalForWrite(std::string(host), std::move(out));
  const int64_t floor =
      std::max(current ? pageadmission::PageFormatFloor(*current) : 0, pageadmission::PageFormatFloor(out));
  out = pageadmission::WithPageFormatFloor(out, floor);
  if (current) out = FoldRecord(doc, std::move(out), *current);

  if (site_.hooks().BeforeWrite) site_.hooks().BeforeWrite(path, out);
  std::optional<struct stat> written_status;
  if (auto written = AtomicWrite(path, out, &written_status); !written) {
    Logf("Error restoring {}: {}", path, written.error().message());
    return std::unexpected(Refusal(500, "write error"));
  }
  if (auto s = site_.version_store()->SettlePageState(key, path, out); !s)
    Logf("Could not settle page state for {}: {}", rel, s.error().message());
  const std::string out_hash = versions::Hash(out);
  doc.RecordServerWrite(out_hash);
  doc.NoteWriteByThisHost();
  EndProvisional(key, path, rel);
  if (parts_.live.notices()) {
    parts_.live.notices()->AcceptServerReplacement(doc, WrittenFile{written_status, out_hash});
    parts_.live.BroadcastDiskHTMLLocked(doc, out, key);
    parts_.live.notices()->NotifyWarning(doc, doc.BaseName() + " was restored from a backup");
  }
  lock.unlock();
  parts_.guard_link.ObserveWrite(docp, key, std::move(current), "ui-gestured", out, std::nullopt);
  site_.version_store()->MaybePrune(key, doc.Path());
  Logf("Restored {} from version {}", doc.Rel(), name);
  return out;
}

}  // namespace fernwick::server::save
