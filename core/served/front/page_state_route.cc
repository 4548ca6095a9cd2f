// The page state of a block-editor page of a served folder: the record kept
// for the page's current revision, given only against the page's current
// entity tag and read under the document's path lock, so that the record
// always matches the bytes it was tagged with.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/served/page_tokens/rel_paths.h"
#include "core/served/storage/page_split.h"
#include "core/served/storage/page_state_store.h"
#include "core/served/storage/path_locks.h"
#include "core/served/program_docs/program_access.h"
#include "core/served/answers/answers.h"
#include "core/served/front/front.h"
#include "core/served/front/page_routes.h"
#include "core/served/answers/save_request.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"

namespace fernwick::servedfront {
namespace {

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

base::Status RefuseState(http::ResponseWriter& w, const http::Request& r, int status, std::string_view code,
                    const std::string& tag = {}) {
  OrderedObject o{{"error", json::Value("page state unavailable")}, {"code", json::Value(code)}};
  if (!tag.empty()) {
    o.push_back({"etag", json::Value(tag)});
    w.header().Set("ETag", tag);
  }
  const std::string body = TRY(JsonStringify(o));
  SendJSON(w, r, status, body);
  return base::Ok();
}

}  // namespace

base::Status ServePageState(const RootServer& f, http::ResponseWriter& w, http::Request& r,
                            std::string_view token) {
  w.header().Set("Cache-Control", "no-store");
  const std::string page = DocumentURLHeader(r);
  std::string doc;
  if (!token.empty()) {
    if (!f.tokens().Lookup(token, &doc)) return RefuseState(w, r, 401, "invalid-token");
    if (!page.empty() && (!pagetokens::HrefIsThisOrigin(page, r.host) ||
                          !f.NamesTokenPage(token, doc, pagetokens::ResolveResourceFromHref(page))))
      return RefuseState(w, r, 403, "token-mismatch");
  } else {
    if (page.empty()) return RefuseState(w, r, 404, "no-blockeditor-state");
    doc = pagetokens::ResolveResourceFromHref(page);
  }
  const std::string if_match_header = r.header.Get("If-Match");
  const std::string_view if_match = TrimSpace(if_match_header);
  if (if_match.empty()) return RefuseState(w, r, 428, "precondition-required");
  auto path = serveddocs::ResolveWriteTarget(f.registry(), doc);
  if (!path) return RefuseState(w, r, 404, "no-blockeditor-state");

  served::HeldLock lock = served::PackagePathLocks().Lock(*path);
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path->c_str(), R_OK) != 0)
    return RefuseState(w, r, 404, "no-blockeditor-state");
  auto raw = base::ReadFile(*path);
  if (!raw) {
    if (raw.error().Is(base::kNotExist)) return RefuseState(w, r, 404, "no-blockeditor-state");
    return base::Fail(raw.error());
  }
  const std::string logical = TRY(served::LogicalDocument(f.base_dir(), doc, *raw));
  const std::string tag = specwire::Etag(logical);
  const bool passes = if_match != "*" && if_match.find(',') == std::string_view::npos &&
                      specwire::IfMatchSatisfied(if_match, logical);
  if (!passes) return RefuseState(w, r, 412, "etag-mismatch", tag);
  const std::string rev = served::LocatePageSplit(*raw).rev;
  const std::optional<served::PageStateRecord> record = TRY(served::ReadPageRecord(f.base_dir(), doc, rev));
  if (!record) return RefuseState(w, r, 404, "no-blockeditor-state", tag);
  w.header().Set("ETag", tag);
  OrderedObject o{{"version", json::Value(1)},
                  {"documentId", json::Value(nullptr)},
                  {"generation", json::Value(record->Generation)},
                  {"etag", json::Value(tag)},
                  {"stateHash", json::Value(base::Sha256Hex(record->Tag))},
                  {"tag", json::Value(record->Tag)}};
  const std::string body = TRY(JsonStringify(o));
  SendJSON(w, r, 200, body);
  return base::Ok();
}

}  // namespace fernwick::servedfront
