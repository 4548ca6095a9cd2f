#include "core/pages/state/ordered_save.h"

#include "core/data/commit_record/find.h"
#include "core/data/commit_record/read.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/strings.h"

namespace fernwick::server::page_state {
namespace cr = commitrecord;

namespace {

constexpr std::string_view kIfMatchRequired = "if-match-required";
constexpr std::string_view kNotNextCommit = "not-next-commit";

}  // namespace

OrderedRefusal OrderedSaveRefusal(std::string_view if_match, bool has_if_match, std::string_view stored,
                                  std::string_view incoming) {
  auto stored_bounds = cr::Find(stored);
  if (!stored_bounds) return {};
  auto stored_rec = cr::Read(stored, *stored_bounds);
  if (!stored_rec) return {};
  std::string trimmed = base::TrimSpace(if_match);
  if (!has_if_match || trimmed == "*" || if_match.find(',') != std::string_view::npos)
    return {428, std::string(kIfMatchRequired)};
  auto in_bounds = cr::Find(incoming);
  if (!in_bounds) return {409, std::string(kNotNextCommit)};
  std::string_view stored_body = stored.substr(stored_bounds->BodyStart, stored_bounds->BodyEnd - stored_bounds->BodyStart);
  std::string_view in_body = incoming.substr(in_bounds->BodyStart, in_bounds->BodyEnd - in_bounds->BodyStart);
  if (stored_body == in_body) return {};
  auto in_rec = cr::Read(incoming, *in_bounds);
  if (in_rec && in_rec->DocID() == stored_rec->DocID() && in_rec->Parent && *in_rec->Parent == stored_rec->Commit)
    return {};
  return {409, std::string(kNotNextCommit)};
}

std::string StoredEtag(std::string_view bytes) {
  return cr::Ordered(bytes) ? specwire::Etag(bytes) : "";
}

}  // namespace fernwick::server::page_state
