// The lane's routes: the decoded path after "/_/agent/v1" matched exactly
// (no trailing slash, no empty segment, letter case as given).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fernwick::agentlane {

enum class RouteKind { kWhoami, kBindings, kBinding, kDocuments, kDocument, kData, kVersions, kVersion, kRestore, kTurn };

struct Route {
  RouteKind kind = RouteKind::kWhoami;
  std::string first;   // the document, binding or turn id
  std::string second;  // the version id, or the turn's action ("status", "done")
};

// The route of a decoded path; nothing when none matches.
std::optional<Route> MatchRoute(std::string_view path);

}  // namespace fernwick::agentlane
