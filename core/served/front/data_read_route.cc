// The read side of a served page's data interface: GET or HEAD of
// "/_/api/<page>" (the page's data by its own api rules tag, kept in the
// data sidecar until the page changes) and of a page address with a `data`
// query (the data the query's rules extract, never kept). Every answer
// carries the document's entity tag in ETag.

#include "core/data/rules/read_document.h"
#include "core/data/rules/relaxed_rules.h"
#include "core/served/storage/page_split.h"
#include "core/served/storage/page_state_store.h"
#include "core/served/storage/paths.h"
#include "core/served/storage/sidecars.h"
#include "core/served/program_docs/program_access.h"
#include "core/served/answers/data_answers.h"
#include "core/served/answers/data_page_file.h"
#include "core/served/answers/data_query.h"
#include "core/served/front/front.h"
#include "core/shared/entity_tag/etag.h"

namespace fernwick::servedfront {

std::optional<APIResult> DataTargetRefusal(const base::Error& err) {
  const int status = served::PathErrorStatus(err);
  if (status == 0) return std::nullopt;
  return APIError(status, {{"error", json::Value(err.message())}});
}

base::Result<APIResult> RootServer::ServeSiteAPI(const std::string& name, const std::string& target) const {
  auto opened = DataPageFile::Open(target);
  if (!opened) {
    served::DeleteAPISidecar(base_dir_, name);
    return APIError(404, SiteContentNotFound());
  }
  DataPageFile& f = *opened;
  const double mtime_ms = f.MtimeMs();
  // A page without a block-editor region is its own logical document; its
  // tag is known again while its file stays as it was (page loads learn it
  // too), and then a fresh sidecar answers without the page being read.
  const base::FileIdentity id = f.Identity();
  std::optional<std::string> known = page_cache_->DocumentTag(target, id);
  if (known) {
    if (std::optional<std::string> kept = served::ReadFreshSidecar(base_dir_, name, mtime_ms, *known))
      return APIData(std::move(*kept), std::move(*known));
  }
  std::string logical = TRY(f.ReadAll());
  std::string tag;
  if (served::MayHoldRegion(logical)) {
    logical = TRY(served::LogicalDocument(base_dir_, name, logical));
    tag = specwire::Etag(logical);
  } else if (known) {
    tag = std::move(*known);
  } else {
    tag = specwire::Etag(logical);
    page_cache_->PutDocumentTag(target, id, tag);
  }
  // (A known tag's sidecar was looked at above.)
  if (!known) {
    if (std::optional<std::string> kept = served::ReadFreshSidecar(base_dir_, name, mtime_ms, tag))
      return APIData(std::move(*kept), tag);
  }
  auto read = dataapi::ReadDocument(logical);
  if (!read) {
    std::optional<OrderedObject> mapped = MapAPITagError(read.error());
    if (!mapped) return base::Fail(read.error());
    served::DeleteAPISidecar(base_dir_, name);
    return APIError(400, std::move(*mapped));
  }
  if (!read->Found) {
    served::DeleteAPISidecar(base_dir_, name);
    return APIError(400, NoAPIRulesTag());
  }
  std::string encoded = TRY(dataapi::Marshal(read->Data));
  served::WriteAPISidecarData(base_dir_, name, encoded, tag);
  APIResult a = APIData(std::move(encoded), tag);
  a.headers.insert(a.headers.begin(), {"X-Served-By", "app-generated"});
  return a;
}

APIResult RootServer::ExtractSiteData(const std::string& name, const std::string& rules,
                                      const std::string& target) const {
  auto bytes = ReadDataPage(target);
  if (!bytes) return APIError(404, SiteContentNotFound());
  auto logical = served::LogicalDocument(base_dir_, name, *bytes);
  if (!logical) return APIError(404, SiteContentNotFound());
  auto failed = [](const base::Error& err) {
    if (std::optional<OrderedObject> mapped = MapQueryError(err)) return APIError(400, std::move(*mapped));
    return APIError(500, ExtractionFailed());
  };
  auto parsed = dataapi::ParseRelaxed(rules);
  if (!parsed) return failed(parsed.error());
  auto value = APIExtractWithRules(*logical, *parsed);
  if (!value) return failed(value.error());
  auto encoded = dataapi::Marshal(*value);
  if (!encoded) return APIError(500, ExtractionFailed());
  return APIData(std::move(*encoded), specwire::Etag(*logical));
}

base::Status RootServer::ServeAPIGet(http::ResponseWriter& w, http::Request& r, const std::string& name) {
  const DataQuery q = ReadDataQuery(r.url.raw_query);
  if (q.error) return SendAPIResult(w, r, APIError(400, *q.error));
  auto target = serveddocs::ResolveWriteTarget(*registry_, name);
  if (!target) {
    if (auto refusal = DataTargetRefusal(target.error())) return SendAPIResult(w, r, *refusal);
    return SendAPIResult(w, r, APIError(500, DataInternalError()));
  }
  if (q.found) return SendAPIResult(w, r, ExtractSiteData(name, q.rules, *target));
  auto answer = ServeSiteAPI(name, *target);
  if (!answer) return SendAPIResult(w, r, APIError(500, DataInternalError()));
  return SendAPIResult(w, r, *answer);
}

base::Status RootServer::ServePlainDataGet(http::ResponseWriter& w, http::Request& r, const std::string& name) {
  auto decoded = served::DecodeOnce(name);
  if (!decoded) {
    if (auto refusal = DataTargetRefusal(decoded.error())) return SendAPIResult(w, r, *refusal);
    return base::Fail(decoded.error());
  }
  return ServeAPIGet(w, r, *decoded);
}

}  // namespace fernwick::servedfront
