// A notice the core sends for the person (a conflict, a stopped sync key, a
// team that added them, ...) and where opening it takes them. The loopback
// client reads notices off the event stream; the text table words them.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/model/screen_enums.h"

namespace fernwick::app::model {

// Where opening a notice takes the person: a route inside the core's
// dashboard page, or a pane of the settings window.
struct HostNoticeTarget {
  struct dashboard {
    std::string route;
    bool operator==(const dashboard&) const = default;
  };
  struct settings {
    SettingsPane pane = SettingsPane::general;
    bool operator==(const settings&) const = default;
  };
  std::variant<dashboard, settings> value;
  bool operator==(const HostNoticeTarget&) const = default;
};

// A notice from the core for the person.
struct HostNotice {
  // Raw values are the case names, matched exactly.
  enum class Kind { conflict, keyStopped, addedToTeam, scriptsNotFixed, newAppFailed, appFirstCommandAfterEdit };

  std::string id;
  Kind kind = Kind::conflict;
  std::optional<std::string> folderID;
  std::string name;    // empty when the core gave none
  std::string detail;  // empty when the core gave none

  // conflict: the dashboard's "/needs-you"; keyStopped: sync; addedToTeam:
  // folders; scriptsNotFixed and appFirstCommandAfterEdit: apps;
  // newAppFailed: AI editing.
  HostNoticeTarget opens() const;
  bool operator==(const HostNotice&) const = default;
};

}  // namespace fernwick::app::model
