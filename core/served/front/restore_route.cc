// Restoring a kept version of a page into its document: the current state
// is kept first as a safety backup (the replace lane), under the document's
// path lock, so the If-Match judgement, the backup and the replacement see
// one state. A refused or failed restore leaves the document unchanged.
#include "core/served/commits/commit_errors.h"
#include "core/served/commits/commit_host.h"
#include "core/served/storage/path_locks.h"
#include "core/served/storage/paths.h"
#include "core/served/program_docs/program_access.h"
#include "core/served/program_docs/restorable_version.h"
#include "core/served/front/front.h"
#include "core/served/answers/version_answers.h"
#include "core/shared/entity_tag/etag.h"

namespace fernwick::servedfront {
namespace {

constexpr std::string_view kCurrentUnreadable = "current file cannot be read, so no safety backup is possible";
constexpr std::string_view kChangedSinceLoaded = "document changed since it was loaded";
constexpr std::string_view kBackupFailed = "could not create a safety backup";
constexpr std::string_view kRoomUnavailable = "live room cannot be backed up";
constexpr std::string_view kWriteError = "write error";

// What restoring came to: a refusal (with the current tag for a conflict)
// or the restored page's tag and stored bytes.
struct Restored {
  std::optional<serveddocs::VersionRefusal> refusal;
  std::string conflict_etag;  // set only for an If-Match conflict
  std::string etag;
  std::string stored;
};

Restored RefuseRestore(int status, std::string message, std::string etag = {}) {
  Restored out;
  out.refusal = serveddocs::VersionRefusal{status, std::move(message)};
  out.conflict_etag = std::move(etag);
  return out;
}

}  // namespace

base::Status RootServer::ServeRestore(http::ResponseWriter& w, http::Request& r, std::string_view rest) {
  std::string token, doc, name;
  const size_t slash = rest.find('/');
  if (slash != std::string_view::npos && slash > 0 && rest.find('/', slash + 1) == std::string_view::npos) {
    std::string token_rel;
    if (tokens_->Lookup(rest.substr(0, slash), &token_rel)) {
      token = std::string(rest.substr(0, slash));
      doc = std::move(token_rel);
      name = std::string(rest.substr(slash + 1));
    }
  }
  const std::string page_url = PageAddressHeader(r);
  if (token.empty()) {
    auto parts = SplitDocumentAndName(rest);
    if (!parts) {
      if (public_host_.empty() || FromService(r) || AuthorizePageTarget(r, "", "", page_url))
        return VersionErrorAnswer(w, r, 400, kNotHTMLDocument);
      return VersionErrorAnswer(w, r, 403, kTokenMismatch);
    }
    doc = std::move(parts->doc);
    name = std::move(parts->name);
  }
  if (!AuthorizePageTarget(r, token, doc, page_url)) return VersionErrorAnswer(w, r, 403, kTokenMismatch);
  if (!serveddocs::IsVersionFileName(name)) return VersionErrorAnswer(w, r, 400, kInvalidVersionName);
  auto path = serveddocs::ResolveWriteTarget(*registry_, doc);
  if (!path) {
    const int status = served::PathErrorStatus(path.error());
    return VersionErrorAnswer(w, r, status ? status : 404, kDocumentNotFound);
  }
  served::HeldLock lock = served::PackagePathLocks().Lock(*path);

  // The restore itself: judged, prepared and written under the lock.
  auto restore = [&]() -> base::Result<Restored> {
    auto current = commits::CurrentLogical(base_dir_, doc, *path);
    if (!current) return RefuseRestore(500, std::string(kCurrentUnreadable));
    const std::string logical = current->value_or("");
    if (r.header.Has("If-Match") && !specwire::IfMatchSatisfied(r.header.Get("If-Match"), logical))
      return RefuseRestore(412, std::string(kChangedSinceLoaded), specwire::Etag(logical));
    auto prepared = TRY(serveddocs::RestorableVersion(base_dir_, doc, name, logical));
    if (prepared.Refusal) return RefuseRestore(prepared.Refusal->Status, prepared.Refusal->Message);
    commits::CommitResult res =
        TRY(PublishHostWrite(doc, *path, std::move(prepared.Page), prepared.Stamped, true, "restore"));
    if (res.Outcome == commits::kRefused) {
      if (res.Reason == "backup-failed") return RefuseRestore(500, std::string(kBackupFailed));
      if (res.Reason == "room-unavailable") return RefuseRestore(500, std::string(kRoomUnavailable));
      const int status = res.Refusal && res.Refusal->Status ? res.Refusal->Status : 500;
      return RefuseRestore(status, "restore was refused: " + res.Reason);
    }
    Restored out;
    if (res.Outcome == commits::kIndeterminate) {
      // The replacement reached the file but a later step failed: the tag
      // is the one of what the document now holds.
      auto now = commits::CurrentLogical(base_dir_, doc, *path);
      out.etag = specwire::Etag(now ? now->value_or("") : "");
      return out;
    }
    out.etag = specwire::Etag(res.Content);
    out.stored = res.Stored.empty() ? std::move(res.Content) : std::move(res.Stored);
    return out;
  };
  auto done = restore();
  if (!done) {
    if (commits::IsMovedOrDeleted(done.error())) return VersionErrorAnswer(w, r, 409, done.error().message());
    return VersionErrorAnswer(w, r, 500, kWriteError);
  }
  if (done->refusal && !done->conflict_etag.empty()) {
    const std::string& msg = done->refusal->Message;
    return VersionJSON(w, r, done->refusal->Status,
                       {{"ok", json::Value(false)},
                        {"error", json::Value(msg)},
                        {"msg", json::Value(msg)},
                        {"msgType", json::Value("error")},
                        {"code", json::Value("conflict")},
                        {"etag", json::Value(done->conflict_etag)}});
  }
  if (done->refusal) return VersionErrorAnswer(w, r, done->refusal->Status, done->refusal->Message);
  if (!done->stored.empty() && history_.noteDocumentSaved) history_.noteDocumentSaved(RealOr(*path), done->stored);
  w.header().Set("Cache-Control", "no-store");
  OrderedObject o{{"ok", json::Value(true)},
                  {"msg", json::Value("Restored " + name)},
                  {"msgType", json::Value("success")}};
  if (r.header.Has("If-Match")) o.push_back({"etag", json::Value(done->etag)});
  return VersionJSON(w, r, 200, o);
}

}  // namespace fernwick::servedfront
