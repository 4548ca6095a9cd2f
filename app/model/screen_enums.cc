#include "app/model/screen_enums.h"

#include <array>

namespace fernwick::app::model {
namespace {

constexpr std::array<RawCase<SettingsPane>, 7> kPanes{{
    {SettingsPane::general, "general"},
    {SettingsPane::folders, "folders"},
    {SettingsPane::apps, "apps"},
    {SettingsPane::sync, "sync"},
    {SettingsPane::aiEditing, "ai"},
    {SettingsPane::updates, "updates"},
    {SettingsPane::advanced, "advanced"},
}};

constexpr std::array<RawCase<Appearance>, 3> kAppearances{{
    {Appearance::system, "system"},
    {Appearance::light, "light"},
    {Appearance::dark, "dark"},
}};

constexpr std::array<RawCase<Persona>, 6> kPersonas{{
    {Persona::newPerson, "newPerson"},
    {Persona::fiveDocuments, "fiveDocuments"},
    {Persona::trustedFolder, "trustedFolder"},
    {Persona::servedFolder, "servedFolder"},
    {Persona::syncedWithTeams, "syncedWithTeams"},
    {Persona::localUser, "localUser"},
}};

constexpr std::array<RawCase<PreviewOverlay>, 6> kOverlays{{
    {PreviewOverlay::keyRefused, "keyRefused"},
    {PreviewOverlay::offline, "offline"},
    {PreviewOverlay::updateReady, "updateReady"},
    {PreviewOverlay::hostStopped, "hostStopped"},
    {PreviewOverlay::teamViewer, "teamViewer"},
    {PreviewOverlay::teamFolderMissing, "teamFolderMissing"},
}};

constexpr std::array<RawCase<SampleNotification>, 5> kNotifications{{
    {SampleNotification::conflict, "conflict"},
    {SampleNotification::keyStopped, "keyStopped"},
    {SampleNotification::addedToTeam, "addedToTeam"},
    {SampleNotification::wentBack, "wentBack"},
    {SampleNotification::cantOpen, "cantOpen"},
}};

}  // namespace

std::span<const RawCase<SettingsPane>> RawCases(SettingsPane) { return kPanes; }
std::span<const RawCase<Appearance>> RawCases(Appearance) { return kAppearances; }
std::span<const RawCase<Persona>> RawCases(Persona) { return kPersonas; }
std::span<const RawCase<PreviewOverlay>> RawCases(PreviewOverlay) { return kOverlays; }
std::span<const RawCase<SampleNotification>> RawCases(SampleNotification) { return kNotifications; }

bool isReal(Persona p) { return !milestone(p).has_value(); }

std::optional<int64_t> milestone(Persona p) {
  switch (p) {
    case Persona::syncedWithTeams: return 4;
    case Persona::localUser: return 5;
    default: return std::nullopt;
  }
}

std::vector<Persona> sampleOnlyPersonas() {
  std::vector<Persona> out;
  for (Persona p : AllCases<Persona>()) {
    if (!isReal(p)) out.push_back(p);
  }
  return out;
}

}  // namespace fernwick::app::model
