// The core program's answers to the desktop app's actions: why it did not
// do one (HostRefusal, with the files a sync set-up would move, SyncCounts),
// its positive answer to a check (HostCheckAnswer with HostWarning), and
// the outcome of an action (HostOutcome: done with the new snapshot, or
// refused).
//
// Reading follows what the core writes, which leaves empty members out: a
// refusal needs "code", "text" and "retryable"; "field", "subjectID" and
// "counts" may be missing (absent), "documents" and "running" may be
// missing (empty); "counts" needs all three of its keys. A check answer's
// members and a warning's "names" may all be missing (empty); a warning
// needs "code" and "text". A present value of the wrong JSON type fails.
// Written, every field is written (absent optionals left out).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/coding/path.h"
#include "app/model/host_snapshot.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::hostwire {

// How many files setting up a folder's sync would upload, download and find
// different. The app only reads it (its writer exists for the coding's
// record protocol and for tests).
struct SyncCounts {
  int64_t toUpload = 0;
  int64_t toDownload = 0;
  int64_t differ = 0;

  bool operator==(const SyncCounts&) const = default;
  static base::Result<SyncCounts> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct HostRefusal {
  std::string code;  // lower-case hyphenated, the core's or a client's own
  std::string text;  // the sentence for people
  bool retryable = false;
  std::optional<std::string> field;      // the argument it is about
  std::optional<std::string> subjectID;  // the folder, app or document concerned
  std::vector<std::string> documents;    // e.g. those with unsaved edits
  std::optional<SyncCounts> counts;
  std::vector<std::string> running;  // work a restart would stop

  // The codes the app's screens react to.
  static constexpr std::string_view restartStopsWork = "restart-stops-work";
  static constexpr std::string_view confirmSyncStop = "confirm-sync-stop";
  static constexpr std::string_view unsavedEdits = "unsaved-edits";

  bool operator==(const HostRefusal&) const = default;
  static base::Result<HostRefusal> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct HostWarning {
  std::string code;
  std::string text;
  std::vector<std::string> names;

  bool operator==(const HostWarning&) const = default;
  static base::Result<HostWarning> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct HostCheckAnswer {
  std::string address;
  std::string name;
  std::string path;
  std::vector<HostWarning> warnings;
  std::string sharedService;  // the service that also changes the folder's files; empty when none

  bool operator==(const HostCheckAnswer&) const = default;
  static base::Result<HostCheckAnswer> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct HostOutcome {
  struct done {
    model::HostSnapshot snapshot;
    bool operator==(const done&) const = default;
  };
  struct refused {
    HostRefusal refusal;
    bool operator==(const refused&) const = default;
  };
  std::variant<done, refused> value;

  bool operator==(const HostOutcome&) const = default;
};

// The answer of a check: the core's preview, or its refusal.
using CheckResult = std::variant<HostCheckAnswer, HostRefusal>;

// Reads the body the core answers a check with: {"ok":true,"preview":{...}}
// or {"ok":false,"error":{...}}. Fails as the coding does (app/coding).
base::Result<CheckResult> ReadCheckAnswer(std::string_view text);

}  // namespace fernwick::app::hostwire
