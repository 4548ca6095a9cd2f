#include "app/records/preferences.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::records {
namespace {

using coding::Field;

constexpr auto kToolFields = std::tuple{
    Field{"id", &WireAIEditTool::id},
    Field{"custom", &WireAIEditTool::custom},
    Field{"found", &WireAIEditTool::found},
    Field{"model", &WireAIEditTool::model},
    Field{"defaultModel", &WireAIEditTool::defaultModel},
    Field{"models", &WireAIEditTool::models},
    Field{"effort", &WireAIEditTool::effort},
    Field{"defaultEffort", &WireAIEditTool::defaultEffort},
    Field{"efforts", &WireAIEditTool::efforts},
    Field{"modelEfforts", &WireAIEditTool::modelEfforts},
    Field{"command", &WireAIEditTool::command},
};

constexpr auto kFields = std::tuple{
    Field{"openAtLogin", &WirePreferences::openAtLogin},
    Field{"openAtLoginChosen", &WirePreferences::openAtLoginChosen},
    Field{"aiEditing", &WirePreferences::aiEditing},
    Field{"appearance", &WirePreferences::appearance},
    Field{"yourName", &WirePreferences::yourName},
    Field{"useName", &WirePreferences::useName},
    Field{"aiEditTool", &WirePreferences::aiEditTool},
    Field{"aiEditTools", &WirePreferences::aiEditTools},
    Field{"pageApps", &WirePreferences::pageApps},
    Field{"offlineCopies", &WirePreferences::offlineCopies},
    Field{"offlinePolicy", &WirePreferences::offlinePolicy},
    Field{"agentSessions", &WirePreferences::agentSessions},
    Field{"aiReadApps", &WirePreferences::aiReadApps},
    Field{"dangerApps", &WirePreferences::dangerApps},
};

}  // namespace

base::Result<WireAIEditTool> WireAIEditTool::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireAIEditTool>(v, at, kToolFields);
}
json::Value WireAIEditTool::ToJSON() const { return coding::EncodeRecord(*this, kToolFields); }

base::Result<WirePreferences> WirePreferences::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WirePreferences>(v, at, kFields);
}
json::Value WirePreferences::ToJSON() const { return coding::EncodeRecord(*this, kFields); }

}  // namespace fernwick::app::records
