// The read-required check: a program may not remove data it never read.
#include <fmt/format.h>

#include "core/commits/commit_host.h"
#include "core/dataguard/destruction.h"
#include "core/dataguard/island.h"
#include "core/dataguard/measures.h"
#include "core/specwire/etag.h"
#include "lib/json/writer.h"

namespace fernwick::commits {

std::optional<ServiceRefusal> CommitHost::ReadRequired(const CommitRequest& req, std::string_view logical) const {
  if (!req.Program || req.IfMatched || !req.DataLossPrev) return std::nullopt;
  auto before = dataguard::ExtractIsland(*req.DataLossPrev);
  if (!before || !*before || dataguard::IsEmptyIsland(**before)) return std::nullopt;
  auto after = dataguard::ExtractIsland(logical);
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
