// The core's software-update state, the snapshot's "update", with the
// outcome of the last update check nested under "lastCheck".
//
// current, automatic and finishing are required; the rest are optional and
// get no default. Written by fixed rules: an absent ready, checkedAt or
// lastCheck as null, an absent checking, downloadURL or downloading left
// out. Empty text in downloadURL or downloading is present, not absent.
// checkedAt and the check's at are dates (app/coding/date.h) and compare as
// exact instants.
#pragma once

#include <optional>
#include <string>

#include "app/coding/path.h"
#include "lib/base/error.h"
#include "lib/base/time_format.h"
#include "lib/json/value.h"

namespace fernwick::app::records {

struct WireUpdateCheck {
  base::SysTime at{};
  std::string result;  // "found", "latest", "failed", or a word of a later core

  bool operator==(const WireUpdateCheck&) const = default;
  static base::Result<WireUpdateCheck> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WireUpdateState {
  std::string current;
  std::optional<std::string> ready;  // the version the person can start now
  std::optional<base::SysTime> checkedAt;
  bool automatic = false;
  bool finishing = false;
  std::optional<bool> checking;
  std::optional<std::string> downloadURL;
  std::optional<std::string> downloading;
  std::optional<WireUpdateCheck> lastCheck;

  bool operator==(const WireUpdateState&) const = default;
  static base::Result<WireUpdateState> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::records
