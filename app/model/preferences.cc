#include "app/model/preferences.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::model {
namespace {

using coding::Field;

constexpr auto kToolFields = std::tuple{
    Field{"id", &AIEditTool::id},
    Field{"custom", &AIEditTool::custom},
    Field{"found", &AIEditTool::found},
    Field{"model", &AIEditTool::model},
    Field{"defaultModel", &AIEditTool::defaultModel},
    Field{"models", &AIEditTool::models},
    Field{"effort", &AIEditTool::effort},
    Field{"defaultEffort", &AIEditTool::defaultEffort},
    Field{"efforts", &AIEditTool::efforts},
    Field{"modelEfforts", &AIEditTool::modelEfforts},
    Field{"command", &AIEditTool::command},
};

// The eight keys a preference record must hold.
constexpr auto kRequiredFields = std::tuple{
    Field{"openAtLogin", &PreferenceState::openAtLogin},
    Field{"aiEditing", &PreferenceState::aiEditing},
    Field{"appearance", &PreferenceState::appearance},
    Field{"yourName", &PreferenceState::yourName},
    Field{"useName", &PreferenceState::useName},
    Field{"openAtLoginChosen", &PreferenceState::openAtLoginChosen},
    Field{"aiEditTool", &PreferenceState::aiEditTool},
    Field{"aiEditTools", &PreferenceState::aiEditTools},
};

constexpr auto kAllFields = std::tuple_cat(kRequiredFields, std::tuple{
                                                                Field{"pageApps", &PreferenceState::pageApps},
                                                                Field{"offlineCopies", &PreferenceState::offlineCopies},
                                                                Field{"offlinePolicy", &PreferenceState::offlinePolicy},
                                                                Field{"agentSessions", &PreferenceState::agentSessions},
                                                                Field{"aiReadApps", &PreferenceState::aiReadApps},
                                                                Field{"dangerApps", &PreferenceState::dangerApps},
                                                            });

// Reads the optional key into *out, leaving *out when the key is missing or null.
template <class T>
base::Status ReadOr(const json::Object& o, std::string_view key, const coding::Path& at, T* out) {
  std::optional<T> v = TRY(coding::Optional<T>(o, key, at));
  if (v) *out = std::move(*v);
  return base::Ok();
}

}  // namespace

std::vector<std::string> AIEditTool::effortsFor(std::string_view name) const {
  std::string_view wanted = name.empty() ? std::string_view(defaultModel) : name;
  if (modelEfforts) {
    auto it = modelEfforts->find(std::string(wanted));
    if (it != modelEfforts->end() && !it->second.empty()) return it->second;
  }
  return efforts;
}

base::Result<AIEditTool> AIEditTool::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<AIEditTool>(v, at, kToolFields);
}
json::Value AIEditTool::ToJSON() const { return coding::EncodeRecord(*this, kToolFields); }

base::Result<PreferenceState> PreferenceState::FromJSON(const json::Value& v, const coding::Path& at) {
  PreferenceState p = TRY(coding::DecodeRecord<PreferenceState>(v, at, kRequiredFields));
  const json::Object& o = v.object();
  TRY(ReadOr(o, "pageApps", at, &p.pageApps));
  TRY(ReadOr(o, "offlineCopies", at, &p.offlineCopies));
  TRY(ReadOr(o, "offlinePolicy", at, &p.offlinePolicy));
  TRY(ReadOr(o, "agentSessions", at, &p.agentSessions));
  TRY(ReadOr(o, "aiReadApps", at, &p.aiReadApps));
  TRY(ReadOr(o, "dangerApps", at, &p.dangerApps));
  return p;
}
json::Value PreferenceState::ToJSON() const { return coding::EncodeRecord(*this, kAllFields); }

}  // namespace fernwick::app::model
