// The read-required check: a program may not remove data it never read.
#include <fmt/format.h>

#include "core/served/commits/commit_host.h"
#include "core/history/loss_guard/destruction.h"
#include "core/history/loss_guard/island.h"
#include "core/history/loss_guard/measures.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/json/writer.h"

namespace fernwick::commits {

namespace {

// A page's island as the writer read it, in the form ExtractIsland gives.
base::Result<std::optional<dataapi::Value>> AsRead(const PageIsland& island) {
  if (!island.readable) return base::Fail("commits: the page's data could not be read");
  return island.v;
}

}  // namespace

std::optional<ServiceRefusal> CommitHost::ReadRequired(
    const CommitRequest& req, std::string_view logical,
    const std::function<std::shared_ptr<const PageIsland>()>& new_island) const {
  if (!req.Program || req.IfMatched || !req.DataLossPrev) return std::nullopt;
  // (The writer's reads are those of ExtractIsland: it reads no page with
  // page state or per-serve attributes.)
  auto before = req.PrevIsland ? AsRead(*req.PrevIsland) : dataguard::ExtractIsland(*req.DataLossPrev);
  if (!before || !*before || dataguard::IsEmptyIsland(**before)) return std::nullopt;
  std::shared_ptr<const PageIsland> given = new_island ? new_island() : nullptr;
  auto after = given ? AsRead(*given) : dataguard::ExtractIsland(logical);
  dataguard::Destruction d;
  if (after) {
    d = dataguard::ClassifyDestruction(**before, *after ? **after : dataapi::MissingValue());
    if (!d.AnyDestruction) return std::nullopt;
  }
  std::string paths = "[";
  for (size_t i = 0; i < d.Paths.size(); ++i) {
    if (i) paths += ",";
    paths += json::Quoted(d.Paths[i]);
  }
  paths += "]";
  ServiceRefusal r;
  r.Status = 428;
  r.Code = "read-required";
  r.Body = fmt::format(
      R"({{"error":"Read first","message":"This write would remove data. Read the document first and send its etag as If-Match.","code":"read-required","etag":{},"wouldRemove":{{"items":{},"values":{},"paths":{}}}}})",
      json::Quoted(specwire::Etag(*req.DataLossPrev)), d.RemovedItems, d.DestroyedLeaves, paths);
  return r;
}

}  // namespace fernwick::commits
