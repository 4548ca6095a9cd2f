// How offline copies of the remote files that pages load are made
// (OfflinePolicy, with OfflineMode and OfflineSpace) and how much they take
// now (OfflineState).
//
// OfflinePolicy's JSON form is a contract with the core: the action that
// sets the policy carries it as its "value". It is written with all seven
// keys in sorted order, mode and space as their raw values. It is read
// leniently: each key may be missing; a record that is all zero (mode and
// space missing or empty, limited false or missing, images, video and audio
// present and false, limitMB missing or 0) is the default policy; otherwise
// an unknown mode reads as default, an unknown space as 500mb, a missing
// switch as false for limited and true for the three media, a limitMB below
// 1 as 0. Only a key of the wrong JSON type fails. OfflineState needs all
// three keys.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/coding/path.h"
#include "app/model/raw_values.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::model {

// Raw values "default" and "full".
enum class OfflineMode { default_, full };
std::span<const RawCase<OfflineMode>> RawCases(OfflineMode);

// Raw values "500mb", "2gb" and "10gb".
enum class OfflineSpace { mb500, gb2, gb10 };
std::span<const RawCase<OfflineSpace>> RawCases(OfflineSpace);

struct OfflinePolicy {
  OfflineMode mode = OfflineMode::default_;
  OfflineSpace space = OfflineSpace::mb500;
  bool limited = false;
  bool images = true;
  bool video = true;
  bool audio = true;
  int64_t limitMB = 0;  // 0: no space limit

  static constexpr int64_t minLimitMB = 50;
  static constexpr int64_t maxLimitMB = 16 * 1024 * 1024;

  // The default policy (also what a default-constructed value holds).
  static OfflinePolicy defaultPolicy() { return {}; }

  // A typed space limit: 0 for no limit (empty or blank text, or zero), the
  // number of megabytes from minLimitMB to maxLimitMB, or nothing for any
  // other text. White space is trimmed at both ends and "," removed
  // anywhere; what is left must be ASCII digits only.
  static std::optional<int64_t> parseLimitMB(std::string_view text);
  // The limit as the field shows it: "" for 0 or less, else its digits.
  static std::string formatLimitMB(int64_t mb);

  bool operator==(const OfflinePolicy&) const = default;
  static base::Result<OfflinePolicy> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct OfflineState {
  bool available = false;
  int64_t bytes = 0;
  int64_t files = 0;

  bool operator==(const OfflineState&) const = default;
  static base::Result<OfflineState> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::model
