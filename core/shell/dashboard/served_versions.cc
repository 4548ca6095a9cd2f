#include "core/shell/dashboard/served_versions.h"

#include "core/shell/dashboard/answers.h"
#include "core/shell/dashboard/documents.h"
#include "core/shell/dashboard/folder_paths.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/strings.h"
#include "lib/json/writer.h"

namespace fernwick::dashboard {
namespace {

void AnswerVersions(const ServedVersionHooks& h, const FolderRecord& f, const std::string& rel, http::ResponseWriter& w,
              http::Request& r) {
  if (!h.history) return WriteMissing(w);
  auto items = h.history(f, rel, r.QueryValue("before"), kVersionsPage + 1);
  if (!items) return WriteError(w, 500, "list");
  auto now = h.current ? h.current(f, rel) : base::Result<ServedText>(base::Fail("dashboard: no current text"));
  WriteVersionsPage(w, std::move(*items), now ? json::Value(now->etag) : json::Value(nullptr));
}

void AnswerRestore(const ServedVersionHooks& h, const FolderRecord& f, const std::string& rel, const std::string& name,
             http::ResponseWriter& w, http::Request& r) {
  const std::string if_match = base::TrimSpace(r.header.Get("If-Match"));
  if (if_match.empty()) return RefuseDocument(w, 428, "etag-required");
  auto now = h.current ? h.current(f, rel) : base::Result<ServedText>(base::Fail("dashboard: no current text"));
  if (!now || !specwire::IfMatchSatisfiedByTag(if_match, now->etag, now->bytes.empty())) {
    return RefuseDocument(w, 412, "stale");
  }
  if (!h.restore) return RefuseDocument(w, 409, "not-restorable");
  auto done = h.restore(f, rel, name, now->etag);
  if (!done) {
    switch (done.error()) {
      case RestoreRefused::kMissing: return WriteMissing(w);
      case RestoreRefused::kStale: return RefuseDocument(w, 412, "stale");
      case RestoreRefused::kOther: return RefuseDocument(w, 409, "not-restorable");
    }
  }
  WriteJSON(w, 200, json::Value::MakeObject().Set("etag", *done));
}

}  // namespace

bool IsServedVersionVerb(std::string_view verb) {
  return verb == "versions" || verb == "version" || verb == "current" || verb == "restore";
}

void ServeServedVersions(const ServedVersionHooks& h, const FolderRecord& f, std::string_view verb,
                         http::ResponseWriter& w, http::Request& r) {
  auto rel = FolderRel(r.QueryValue("path"));
  if (!rel || *rel == "." || !IsDocumentName(*rel)) return WriteMissing(w);
  const std::string name = r.QueryValue("name");
  if (verb == "versions") return AnswerVersions(h, f, *rel, w, r);
  if (verb == "current") {
    auto now = h.current ? h.current(f, *rel) : base::Result<ServedText>(base::Fail("dashboard: no current text"));
    return now ? WriteDocumentText(w, now->bytes) : WriteMissing(w);
  }
  if (name.empty()) return WriteMissing(w);
  if (verb == "version") {
    auto bytes = h.read ? h.read(f, *rel, name) : base::Result<std::string>(base::Fail("dashboard: no versions"));
    return bytes ? WriteDocumentText(w, *bytes) : WriteMissing(w);
  }
  AnswerRestore(h, f, *rel, name, w, r);
}

}  // namespace fernwick::dashboard
