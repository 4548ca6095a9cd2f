// The table of AI edit tools in the AI Editing pane: one row for each of
// the built-in tools (Claude, Codex, Gemini), then one for every other tool
// the core reports, then the custom command. What the core leaves out of a
// built-in tool (models, efforts, defaults) comes from this app's own table
// of those tools. Pure functions of the preferences.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/model/preferences.h"

namespace fernwick::app::controls {

// One row of the table.
struct AIToolRow {
  std::string id;  // "claude", "codex", "agy", another id the core reports, or
                   // the custom tool's
  std::string title;
  std::string subtitle;
  bool selected = false;  // the chosen AI edit tool
  bool found = false;     // found on this computer; for the custom row: a command is set
  std::string model;      // the person's choice; empty when none
  std::string selectedModel;
  std::vector<std::string> models;
  std::string placeholder;  // what the model menu shows for the tool's own default
  bool custom = false;
  bool selectable = false;
  std::string effort;  // the person's choice; empty when none
  std::string selectedEffort;
  std::vector<std::string> efforts;  // offered for the selected model
  std::string effortTitle;           // selectedEffort in words

  // fields with the two fallbacks filled: an empty selectedModel becomes
  // model, else placeholder; an empty selectedEffort becomes effort.
  static AIToolRow make(AIToolRow fields);
  bool operator==(const AIToolRow&) const = default;
};

namespace SettingsControls {

// The rows, in order: Claude, Codex and Gemini; the core's other tools that
// are not custom, in its order; the custom command (id "custom" when the
// core reports none).
std::vector<AIToolRow> aiToolRows(const model::PreferenceState& preferences);
// Whether no tool but a custom command was found (so also with no tools).
bool showsNoToolsNote(const model::PreferenceState& preferences);
// "Claude", "Codex", "Gemini" for the built-in ids; any other id unchanged.
std::string aiToolTitle(std::string_view id);

}  // namespace SettingsControls

}  // namespace fernwick::app::controls
