// A page's unsaved-changes report.
//
// An open page posts a small JSON object to its document server's unsaved
// route saying whether the tab holds edits that are not saved yet:
//
//   {"tab": "t-1", "seq": 4, "unsaved": true, "frozen": false}
//
// "tab" is 1 to 64 ASCII letters, digits, "-" or "_"; "seq" a positive 64-bit
// counter; "unsaved" a required bool; "frozen" an optional bool (false when
// left out). Other members are ignored, keys match as the JSON codec matches
// fields. Only the first 1024 bytes of the body are looked at: the first JSON
// value must end within them, and anything after it is not read. Routes
// answer 400 with the error text when Read refuses a report, else 204.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::unsavedreport {

// The most body bytes that Read looks at.
inline constexpr size_t kMaxBodyBytes = 1024;

// The two refusal texts, shown to the page as they are.
inline constexpr std::string_view kNotAReport =
    "a report is a JSON object with tab, seq and unsaved";
inline constexpr std::string_view kBadFields =
    "tab is 1 to 64 letters, digits, - or _; seq is a positive number; unsaved is true or false";

struct Report {
  std::string tab;       // the reporting tab
  int64_t seq = 0;       // the tab's report counter
  bool unsaved = false;  // edits not saved yet
  bool frozen = false;   // passed on to the registry as it is
};

// Reads and validates the report from a request body (as received; bytes
// past the first kMaxBodyBytes are never read). Fails with kNotAReport when
// the first JSON value does not decode into a report (not an object, a
// member of the wrong type, a value running past the limit, an empty body),
// and with kBadFields when tab, seq or unsaved break their rules.
base::Result<Report> Read(std::string_view body);

}  // namespace fernwick::unsavedreport
