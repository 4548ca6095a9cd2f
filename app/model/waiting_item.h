// What waits for the person ("Needs you"): one waiting item of eleven kinds
// (WaitingItem) and the core's counts over them (WaitCounts).
//
// Each kind has a fixed settings pane and a fixed choice whether it lights
// the menu-bar dot; an item carries the core's own choices (hostPane,
// hostEarnsDot) when the core gave them, and pane() and earnsDot() prefer
// those. JSON form: one key per field, spelled as the field; id, kind,
// title, detail and seen are required; kind and hostPane are written as raw
// values and any other text fails to read. WaitCounts needs all three keys.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "app/coding/path.h"
#include "app/model/raw_values.h"
#include "app/model/screen_enums.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::model {

struct WaitingItem {
  // What waits; raw values are the case names.
  enum class Kind {
    conflict,
    programRequest,
    syncKeyRefused,
    folderMissing,
    serviceFailed,
    programFileMissing,
    fileTooBig,
    teamToSetUp,
    removalHeld,
    fileNotText,
    nameClash,
  };

  std::string id;
  Kind kind = Kind::conflict;
  std::string title;
  std::string detail;
  std::optional<std::string> subjectID;
  bool seen = false;
  std::optional<SettingsPane> hostPane;
  std::optional<bool> hostEarnsDot;

  // hostPane when present, else the kind's pane.
  SettingsPane pane() const;
  // hostEarnsDot when present (false included), else the kind's choice.
  bool earnsDot() const;

  const std::string& identity() const { return id; }
  bool operator==(const WaitingItem&) const = default;
  static base::Result<WaitingItem> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};
std::span<const RawCase<WaitingItem::Kind>> RawCases(WaitingItem::Kind);

// Whether a kind lights the menu-bar dot when the core made no choice: true
// for conflict, programRequest, syncKeyRefused, folderMissing, serviceFailed
// and removalHeld.
bool earnsDot(WaitingItem::Kind k);
// The pane a kind is filed under when the core named none: sync for
// syncKeyRefused, advanced for serviceFailed, folders for the rest.
SettingsPane pane(WaitingItem::Kind k);

// The core's counts over its waiting items.
struct WaitCounts {
  int64_t total = 0;
  std::map<std::string, int64_t> byPane;  // keyed by pane raw value
  bool dot = false;

  bool operator==(const WaitCounts&) const = default;
  static base::Result<WaitCounts> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::model
