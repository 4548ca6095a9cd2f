// What waits for the person, as the snapshot carries it: one waiting item
// ("waiting"), the counts of the waiting items ("counts") and one helper
// program that documents may be allowed to use ("programs").
//
// Kinds and panes are carried as sent ("programs" included); no value is
// checked beyond its type. WireWaitingItem writes subjectID always (null when
// absent); WireProgram leaves an absent builtin or on out; WireCounts writes
// all three members. byPane compares as a map, whatever the order of its
// members on the wire.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/coding/path.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::records {

struct WireWaitingItem {
  std::string id;    // "w-" and the identifier of what it is about
  std::string kind;  // "programRequest", "folderMissing", "conflict", ...
  std::string pane;  // the settings pane that deals with it
  bool earnsDot = false;
  bool seen = false;
  std::string title;
  std::string detail;
  std::optional<std::string> subjectID;

  bool operator==(const WireWaitingItem&) const = default;
  static base::Result<WireWaitingItem> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WireCounts {
  int64_t total = 0;
  std::map<std::string, int64_t> byPane;
  bool dot = false;

  bool operator==(const WireCounts&) const = default;
  static base::Result<WireCounts> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WireProgram {
  std::string id;
  std::string name;
  std::string path;  // empty for a built-in program
  bool fileMissing = false;
  std::vector<std::string> allowedDocuments;
  bool allTrustedFolders = false;
  std::vector<std::string> removedDocuments;
  std::optional<bool> builtin;
  std::optional<bool> on;

  bool operator==(const WireProgram&) const = default;
  static base::Result<WireProgram> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::records
