// The small rules the settings window and the request window share about
// programs that work on the person's documents: their ids, their titles,
// document labels, which buttons the core allows, and the lines of a
// check's warnings. Pure functions of their arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/hostwire/answers.h"
#include "app/model/host_snapshot.h"

namespace fernwick::app::controls::ProgramControls {

inline constexpr std::string_view aiEditID = "ai-edit";
inline constexpr std::string_view aiToolsID = "ai-tools";
// The program a refused document is asked about again under.
inline constexpr std::string_view documentTrustID = "document-trust";

bool isAIEditing(const model::Program& program);
// "AI agent" for "ai-tools"; any other name unchanged.
std::string programTitle(std::string_view name);
// The last path component when the text holds a "/", else the text.
std::string documentLabel(std::string_view path);
bool canAskAgain(const model::HostSnapshot& snapshot);
bool canRemoveAccess(const model::HostSnapshot& snapshot);
// Whether the program has any access to remove and the core allows it.
bool showsRemoveAllAccess(const model::Program& program, const model::HostSnapshot& snapshot);
// The warning's own text, else the sentence of its code; none when both are
// empty.
std::optional<std::string> warningLine(const hostwire::HostWarning& warning);
// The line of each warning that has one, in order.
std::vector<std::string> warningLines(const std::vector<hostwire::HostWarning>& warnings);
// The warnings' codes in order, each once (empty ones included): what an
// action confirms it was shown.
std::vector<std::string> acknowledged(const std::vector<hostwire::HostWarning>& warnings);

}  // namespace fernwick::app::controls::ProgramControls
