// The AI editing tools the settings offer: the three built-in agents with
// whether each is installed, their models and effort levels, and the
// person's own commands; the effort levels of one model; a typed command
// line as words and back; and whether a program is installed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::aiedit {

struct EditingTool {
  std::string id;  // "claude", "codex", "agy", or a custom engine's name
  bool custom = false;
  bool found = false;  // custom commands are always listed as found
  std::string default_model;
  std::vector<std::string> models;
  std::string default_effort;
  std::vector<std::string> efforts;
  std::optional<std::map<std::string, std::vector<std::string>>> model_efforts;
  std::vector<std::string> command;  // custom commands: the words
};

// The models offered for a built-in tool, in order; empty for others.
std::vector<std::string> ModelsByTool(std::string_view tool);
// The effort words a built-in tool accepts, in order; empty for others.
std::vector<std::string> EffortsByTool(std::string_view tool);
// The levels for tool and model: the model's own row when it has one, else
// the tool's; an empty model is the built-in engine's default model.
std::vector<std::string> EffortsForModel(std::string_view tool, std::string_view model);

// claude, codex and agy (found on env's PATH; the login environment when
// absent), then the custom engines in byte order of their names.
std::vector<EditingTool> Tools(const std::map<std::string, std::vector<std::string>>* custom,
                               const std::vector<std::string>* env);

inline constexpr std::string_view kBadCommand = "the command is empty or has an unclosed quote";
// The words of a typed command line: quotes group, white space parts words,
// a backslash (when escapes are on, outside single quotes) takes the next
// character as it is.
base::Result<std::vector<std::string>> SplitCommand(std::string_view line, bool escapes);
// One line that SplitCommand reads back as the same words.
std::string JoinCommand(const std::vector<std::string>& words, bool escapes);

// Ok when program is found on the login PATH, learned once more before a
// second look; else the lookup's not-found error.
base::Status Find(std::string_view program);

}  // namespace fernwick::aiedit
