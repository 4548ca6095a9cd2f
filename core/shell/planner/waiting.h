// "Needs you": the things that wait for the person (questions, conflicts,
// folders and programs that cannot be found, a refused sync key, a stopped
// service program), and the small text helpers the shells share: the title
// of an app's power question, the home-relative form of a path and the
// labels of the built-in programs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/shell/planner/facts.h"

namespace fernwick::appcore {

struct WaitingItem {
  std::string id;  // "w-" and the event's, request's, program's or folder's id; "w-service"
  std::string kind;
  std::string pane;
  bool earns_dot = false;
  bool seen = false;
  std::string title;
  std::string detail;
  std::string subject_id;  // "" is written null
  bool operator==(const WaitingItem&) const = default;
};

// The settings pane of a waiting kind, whether it earns the attention dot and
// whether the counts include it; an unknown kind has no pane, dot or count.
struct WaitingKind {
  std::string_view pane;
  bool dot = false;
  bool counted = false;
};
WaitingKind KindOfWaiting(std::string_view kind);

// The items waiting, in the order events, requests, missing programs, missing
// trusted folders, the stopped service program.
std::vector<WaitingItem> Waiting(const Facts& facts);

// The title of an app's question for a power.
std::string AppPowerTitle(std::string_view app, std::string_view power, std::string_view target);
// path for display: "~" for home, "~/..." below it, else unchanged (byte for
// byte; an empty home or path changes nothing).
std::string HomeRelative(std::string_view home, std::string_view path);
// A program id as people read it; in_question also names "ai-tools".
std::string ProgramLabel(std::string_view id, bool in_question);

}  // namespace fernwick::appcore
