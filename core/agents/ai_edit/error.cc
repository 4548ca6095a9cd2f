#include "core/agents/ai_edit/error.h"

#include <array>

namespace fernwick::aiedit {

base::Error MakeError(std::string_view code, std::string message) { return base::Error(std::move(message), code); }

bool IsAIEditError(const base::Error& e) {
  static constexpr std::array<std::string_view, 10> kCodes = {
      kInvalidRequest, kInvalidContext, kUnknownEngine, kEngineUnavailable, kEngineUnsupported,
      kEngineFailed,   kDeclined,       kIncomplete,    kInvalidReply,      kTooLarge};
  for (auto c : kCodes) {
    if (e.code() == c) return true;
  }
  return false;
}

}  // namespace fernwick::aiedit
