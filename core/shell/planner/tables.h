// The small constant tables that planning, the snapshot and the "Needs you"
// list share: preference kinds, answers offered per request kind, conflict
// choices, settings panes, grantable powers, the program actions carried
// out, and the version pattern. Lookups are exact and case-sensitive.
#pragma once

#include <span>
#include <string_view>

namespace fernwick::appcore {

// The kind of value preference key takes ("bool", "string", "appearance",
// "offlinePolicy"); "" for a key that is not a preference.
std::string_view PreferenceKind(std::string_view key);
// Whether raw (a JSON value's text, "" when absent) is accepted for kind.
bool PreferenceValueFits(std::string_view kind, std::string_view raw);
// The answers a question of kind offers, in order (none for unknown kinds).
std::span<const std::string_view> OfferedAnswers(std::string_view kind);
// The sides a held conflict of kind may keep (none for unknown kinds).
std::span<const std::string_view> ConflictChoices(std::string_view kind);
// The settings panes, in order.
std::span<const std::string_view> SettingsPanes();
// The powers an app may be let ask for again, in order.
std::span<const std::string_view> GrantablePowers();
// The "program." action types this core carries out.
std::span<const std::string_view> ProgramActions();
// Whether text is three runs of decimal digits joined by single dots.
bool IsVersion(std::string_view text);
// Whether list holds word.
bool Holds(std::span<const std::string_view> list, std::string_view word);

}  // namespace fernwick::appcore
