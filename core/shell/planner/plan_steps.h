// The planning steps by family, and the small helpers they share. Each
// step function answers for the types of its family and nothing for others.
#pragma once

#include <optional>
#include <string_view>

#include "core/shell/planner/action_args.h"
#include "core/shell/planner/facts.h"
#include "core/shell/planner/plan_result.h"

namespace fernwick::appcore::steps {

// A refusal of code, naming field and subject when given.
inline PlanResult Refused(std::string_view code, std::string_view field = "", std::string_view subject = "") {
  shellapi::Refusal r;
  r.code = std::string(code);
  r.field = std::string(field);
  r.subject_id = std::string(subject);
  return std::unexpected(std::move(r));
}

inline PlanResult One(Effect e) { return std::vector<Effect>{std::move(e)}; }

// Whether s is empty or only white space.
inline bool Blank(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
  }
  return true;
}

// Document, request, program, grant and link actions.
std::optional<PlanResult> Documents(std::string_view type, const ActionArgs& a, const Facts& f);
// Folder, sync and move actions.
std::optional<PlanResult> Folders(std::string_view type, const ActionArgs& a, const Facts& f);
// Installed-app actions; app.stop's forms for agent turns and page commands.
std::optional<PlanResult> Apps(std::string_view type, const ActionArgs& a, const Facts& f);
// Preference, host, update, AI edit and the other actions.
std::optional<PlanResult> Settings(std::string_view type, const ActionArgs& a, const Facts& f);

}  // namespace fernwick::appcore::steps
