// The small enumerations of the settings window and the previews: the panes
// (whose raw values are the pane names the app and the core share), the
// appearance setting, the sample personas, the preview overlays and the
// sample notifications. Each is a text enumeration (raw_values.h); the
// panes, the appearance and the personas are written in JSON as their raw
// value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/model/raw_values.h"

namespace fernwick::app::model {

// The panes of the settings window, in the order the window lists them. Raw
// values: "general", "folders", "apps", "sync", "ai" (for aiEditing),
// "updates", "advanced".
enum class SettingsPane { general, folders, apps, sync, aiEditing, updates, advanced };
std::span<const RawCase<SettingsPane>> RawCases(SettingsPane);

// The appearance setting; raw values are the case names.
enum class Appearance { system, light, dark };
std::span<const RawCase<Appearance>> RawCases(Appearance);

// The sample profiles behind previews and candidate builds; raw values are
// the case names.
enum class Persona { newPerson, fiveDocuments, trustedFolder, servedFolder, syncedWithTeams, localUser };
std::span<const RawCase<Persona>> RawCases(Persona);

// True for the personas that exist outside sample data: newPerson,
// fiveDocuments, trustedFolder and servedFolder.
bool isReal(Persona p);
// The milestone until which a persona exists in sample data only: none for
// the real ones, 4 for syncedWithTeams, 5 for localUser.
std::optional<int64_t> milestone(Persona p);
// Every persona that is not real, in declared order.
std::vector<Persona> sampleOnlyPersonas();

// Conditions a preview can lay over its sample state; raw values are the
// case names. No JSON form.
enum class PreviewOverlay { keyRefused, offline, updateReady, hostStopped, teamViewer, teamFolderMissing };
std::span<const RawCase<PreviewOverlay>> RawCases(PreviewOverlay);

// The sample notifications; raw values are the case names. No JSON form.
enum class SampleNotification { conflict, keyStopped, addedToTeam, wentBack, cantOpen };
std::span<const RawCase<SampleNotification>> RawCases(SampleNotification);

}  // namespace fernwick::app::model
