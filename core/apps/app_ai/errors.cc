#include "core/apps/app_ai/errors.h"

#include "core/apps/app_ai/slots.h"

#include <array>

#include "core/agents/ai_edit/error.h"
#include "core/agents/ai_tools/sources.h"
#include "core/agents/tool_agents/errors.h"
#include "core/agents/tool_agents/reply_text.h"
#include "lib/base/strings.h"

namespace fernwick::appai {

namespace {

constexpr std::string_view kHelperBusy = "helper_busy";
constexpr std::string_view kReplyTooLarge = "reply too large";

std::string AIEditCode(const base::Error& e) {
  const std::string& c = e.code();
  if (c == aiedit::kTooLarge) return std::string(kTooLarge);
  if (c == aiedit::kEngineFailed) {
    if (e.message() == kReplyTooLarge || aitools::TooLong(e.message())) return std::string(kTooLarge);
    if (NotSignedIn(e.message())) return std::string(kNoEngine);
    return std::string(kUnavailable);
  }
  if (c == aiedit::kEngineUnavailable || c == aiedit::kUnknownEngine || c == aiedit::kEngineUnsupported)
    return std::string(kNoEngine);
  return std::string(kUnavailable);
}

std::string AIToolsCode(const base::Error& e, bool json) {
  const std::string& c = e.code();
  if (c == aitools::kTooLargeCode) return std::string(kTooLarge);
  if (c == aitools::kEngineUnsupported || c == aitools::kLevelUnavailable) return std::string(kNoEngine);
  if (c == aitools::kEngineFailed && NotSignedIn(e.message())) return std::string(kNoEngine);
  if (c == aitools::kFolderMissing) return std::string(kIOError);
  if (c == kHelperBusy) return std::string(kBusy);
  if (c == aitools::kResultInvalidCode && json) return std::string(kBadJSON);
  return std::string(kUnavailable);
}

}  // namespace

std::string AskErrorCode(const base::Error& e, bool json, Engine from) {
  if (e.Is(kFolderDeniedCode) || base::Contains(e.message(), kFolderDenied)) return std::string(kPermissionDenied);
  if (from == Engine::kAIEdit) return aiedit::IsAIEditError(e) ? AIEditCode(e) : std::string(kUnavailable);
  return AIToolsCode(e, json);
}

bool NotSignedIn(std::string_view message) {
  static constexpr std::array<std::string_view, 11> kSigns = {
      "not signed in",  "sign-in has expired", "not logged in",    "codex login",
      "run /login",     "invalid bearer",      "missing bearer",   "invalid api key",
      "401 unauthorized", "status 401",        "unauthenticated"};
  std::string lower = base::ToLower(message);
  for (auto s : kSigns)
    if (lower.find(s) != std::string::npos) return true;
  return false;
}

}  // namespace fernwick::appai
