#include "core/agents/lane/route.h"

#include <vector>

#include "lib/base/strings.h"

namespace fernwick::agentlane {
namespace {

constexpr std::string_view kPrefix = "/_/agent/v1";

std::vector<std::string_view> Segments(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t slash = s.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, slash - start));
    start = slash + 1;
  }
}

}  // namespace

std::optional<Route> MatchRoute(std::string_view path) {
  if (path.size() <= kPrefix.size() || !base::HasPrefix(path, kPrefix)) return std::nullopt;
  std::string_view r = path.substr(kPrefix.size());
  if (r == "/whoami") return Route{RouteKind::kWhoami, {}, {}};
  if (r == "/bindings") return Route{RouteKind::kBindings, {}, {}};
  if (r == "/documents") return Route{RouteKind::kDocuments, {}, {}};
  if (base::HasPrefix(r, "/turns/")) {
    auto seg = Segments(r.substr(7));
    if (seg.size() == 2 && !seg[0].empty() && (seg[1] == "status" || seg[1] == "done")) {
      return Route{RouteKind::kTurn, std::string(seg[0]), std::string(seg[1])};
    }
    return std::nullopt;
  }
  if (base::HasPrefix(r, "/bindings/")) {
    std::string_view id = r.substr(10);
    if (!id.empty() && id.find('/') == std::string_view::npos) return Route{RouteKind::kBinding, std::string(id), {}};
    return std::nullopt;
  }
  if (!base::HasPrefix(r, "/documents/")) return std::nullopt;
  auto seg = Segments(r.substr(11));
  if (seg[0].empty()) return std::nullopt;
  std::string id(seg[0]);
  switch (seg.size()) {
    case 1: return Route{RouteKind::kDocument, id, {}};
    case 2:
      if (seg[1] == "data") return Route{RouteKind::kData, id, {}};
      if (seg[1] == "versions") return Route{RouteKind::kVersions, id, {}};
      return std::nullopt;
    case 3:
      if (seg[1] == "versions" && !seg[2].empty()) return Route{RouteKind::kVersion, id, std::string(seg[2])};
      return std::nullopt;
    case 4:
      if (seg[1] == "versions" && !seg[2].empty() && seg[3] == "restore") {
        return Route{RouteKind::kRestore, id, std::string(seg[2])};
      }
      return std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace fernwick::agentlane
