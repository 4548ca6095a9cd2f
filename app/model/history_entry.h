// One page of a synced folder's history, as the desktop app shows it: the
// entries the host client kept (those whose kind it knows), in the core's
// order, and the cursor for the next, older page. Plain values compared
// field by field; no JSON form.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/model/raw_values.h"

namespace fernwick::app::model {

struct HistoryEntry {
  // What happened; raw values are the case names.
  enum class Kind { uploaded, downloaded, renamed, removed, conflict, settled };

  std::string id;
  Kind kind = Kind::uploaded;
  std::string title;
  std::string detail;
  std::string time;  // time of day for people; empty when unknown
  std::string day = "Today";  // the label of the day the entry is grouped under

  const std::string& identity() const { return id; }
  bool operator==(const HistoryEntry&) const = default;
};
std::span<const RawCase<HistoryEntry::Kind>> RawCases(HistoryEntry::Kind);

struct HistoryPage {
  std::vector<HistoryEntry> entries;
  std::optional<std::string> next;  // absent when there is no further page

  bool operator==(const HistoryPage&) const = default;
};

}  // namespace fernwick::app::model
