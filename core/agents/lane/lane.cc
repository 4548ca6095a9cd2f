#include "core/agents/lane/lane.h"

#include <utility>

#include "lib/base/encoding.h"
#include "lib/base/strings.h"

namespace fernwick::agentlane {

std::string_view FaultText(Fault f) {
  switch (f) {
    case Fault::kStale: return "document changed since it was read";
    case Fault::kReadRequired: return "the write would remove data that was not read";
    case Fault::kNotReachable: return "not reachable";
    case Fault::kNotFound: return "not found";
    case Fault::kVersionNotKept: return "the current version could not be kept";
    case Fault::kTooLarge: return "document too large";
    case Fault::kNotHTML: return "not a complete HTML document";
    case Fault::kNoAPIRules: return "the document has no api rules tag";
    case Fault::kNoPatches: return "the document's owner takes no patches";
    case Fault::kBindingRefused: return "binding refused";
    case Fault::kInvalidBinding: return "invalid binding";
    case Fault::kOther:
    case Fault::kData: break;
  }
  return "";
}

Error Failure(Fault f, std::string message) {
  Error e;
  e.fault = f;
  e.message = message.empty() ? std::string(FaultText(f)) : std::move(message);
  return e;
}

std::string IDFromPath(std::string_view path) { return "p_" + base::Base64RawURLEncode(path); }

std::optional<std::string> PathFromID(std::string_view id) {
  if (!base::HasPrefix(id, "p_") || id.size() <= 2) return std::nullopt;
  std::string_view rest = id.substr(2);
  if (rest.find('=') != std::string_view::npos) return std::nullopt;
  auto decoded = base::Base64RawURLDecode(rest);
  if (!decoded || decoded->empty()) return std::nullopt;
  return std::move(*decoded);
}

}  // namespace fernwick::agentlane
