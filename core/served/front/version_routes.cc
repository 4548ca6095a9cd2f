// The history routes of a page: its listed versions, one version's HTML,
// the host's rows, and the replacement of a document through the commit
// host that restores and the data-loss guard share.
#include <sys/stat.h>

#include "core/served/commits/commit_errors.h"
#include "core/served/storage/path_locks.h"
#include "core/served/storage/paths.h"
#include "core/served/storage/write_kinds.h"
#include "core/served/program_docs/program_access.h"
#include "core/served/program_docs/restorable_version.h"
#include "core/served/front/front.h"
#include "core/served/answers/version_answers.h"

namespace fernwick::servedfront {
namespace {

// A version larger than this is not read into memory to be sent.
constexpr size_t kMaxVersionRead = 67108864;

}  // namespace

base::Status RootServer::ServeVersions(http::ResponseWriter& w, http::Request& r, std::string_view rest) {
  if (!PagePath(rest)) return VersionErrorAnswer(w, r, 400, kNotHTMLDocument);
  auto path = serveddocs::ResolveWriteTarget(*registry_, rest);
  if (!path) {
    const int status = served::PathErrorStatus(path.error());
    return VersionErrorAnswer(w, r, status ? status : 404, kDocumentNotFound);
  }
  // (A version its last save is still keeping is listed too.)
  served::PackagePathLocks().AwaitTail(*path);
  json::Value list = VersionListJSON(*KeptDocumentHistory(base_dir_, rest));
  w.header().Set("Cache-Control", "no-store");
  const std::string& file = *path;
  const size_t slash = file.rfind('/');
  return VersionJSON(w, r, 200,
                     {{"ok", json::Value(true)},
                      {"name", json::Value(slash == std::string::npos ? file : file.substr(slash + 1))},
                      {"versions", std::move(list)}});
}

base::Status RootServer::ServeVersion(http::ResponseWriter& w, http::Request& r, std::string_view rest) {
  auto parts = SplitDocumentAndName(rest);
  if (!parts) return VersionErrorAnswer(w, r, 400, kNotHTMLDocument);
  if (!serveddocs::IsVersionFileName(parts->name)) return VersionErrorAnswer(w, r, 400, kInvalidVersionName);
  auto path = serveddocs::ResolveWriteTarget(*registry_, parts->doc);
  if (!path) {
    const int status = served::PathErrorStatus(path.error());
    return VersionErrorAnswer(w, r, status ? status : 404, kDocumentNotFound);
  }
  served::PackagePathLocks().AwaitTail(*path);
  auto file = serveddocs::VersionFilePath(base_dir_, parts->doc, parts->name);
  if (!file) return VersionErrorAnswer(w, r, 404, serveddocs::kVersionNotFound);
  auto bytes = serveddocs::ReadVersionFile(*file, kMaxVersionRead);
  if (!bytes) return VersionErrorAnswer(w, r, 404, serveddocs::kVersionNotFound);
  w.header().Set("Content-Type", "text/html; charset=utf-8");
  w.header().Set("Cache-Control", "no-store");
  SendBytes(w, r, 200, *bytes);
  return base::Ok();
}

base::Result<std::vector<VersionRow>> RootServer::Versions(std::string_view doc, std::string_view cursor,
                                                           int64_t limit) const {
  TRY(served::ValidateSegments(doc));
  if (!PagePath(doc)) return base::Fail(served::PathError(400, "Invalid file path"));
  const std::string path = TRY(registry_->ResolveWrite(doc));
  served::PackagePathLocks().AwaitTail(path);
  struct stat st {};
  const bool restorable = ::lstat(path.c_str(), &st) == 0;
  return HistoryRows(base_dir_, doc, restorable, cursor, limit);
}

base::Result<commits::CommitResult> RootServer::PublishHostWrite(const std::string& doc, const std::string& path,
                                                                 std::string page, bool edit, bool safety,
                                                                 std::string_view kind) const {
  const auto lane = served::WriteKindOf(kind);
  if (!lane || lane->lane.empty()) return base::Failf("served: Unknown document write kind: {}", kind);
  if (!history_.commit) return base::Fail("served: this folder's writes are not connected");
  commits::CommitRequest req;
  req.Kind = std::string(kind);
  req.Name = doc;
  req.Bytes = std::move(page);
  req.Text = true;
  req.Edit = edit;
  req.Safety = safety;
  auto res = history_.commit(req, lane->lane, lane->origin, path);
  if (!res) {
    const std::string code = commits::ErrorCode(res.error());
    if (code.empty()) return std::unexpected(res.error());
    commits::CommitResult out;
    out.Outcome = commits::kIndeterminate;
    out.Reason = code;
    return out;
  }
  if (res->Outcome == commits::kIndeterminate) return base::Fail("served: " + res->Reason);
  return res;
}

}  // namespace fernwick::servedfront
