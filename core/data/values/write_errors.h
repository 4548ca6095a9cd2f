// The results and refusals of writing data back into a page.
//
// Each failure kind is a base::Error whose code names it; the lists behind
// WriteRejected, WriteRefused and ShapeMismatch come back in WriteDetails.
//   NoRulesTag          no <script data-rules-name~="t"> rules tag in this document
//   WriteRejected       write rejected: N unknown key(s), M rule(s) with no matching element
//   WriteRefused        write refused: N write(s) broke the content-only policy
//   ShapeMismatch       shape mismatch: N field(s) failed validation
//   EmptyListInsert     cannot add items to empty list at "p" — no sibling to clone ...
//   RuleTargetReadOnly  cannot write to read-only DOM property "name"
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/data/values/value.h"
#include "lib/base/error.h"

namespace fernwick::dataapi {

inline constexpr std::string_view kNoRulesTag = "no_rules_tag";
inline constexpr std::string_view kWriteRejected = "write_rejected";
inline constexpr std::string_view kWriteRefused = "write_refused";
inline constexpr std::string_view kShapeMismatch = "shape_mismatch";
inline constexpr std::string_view kEmptyListInsert = "empty_list_insert";
inline constexpr std::string_view kRuleTargetReadOnly = "rule_target_read_only";

// One place in the data: keys (texts) and list positions.
using DataPath = std::vector<Value>;

// A rule whose selector matched nothing.
struct Unmatched {
  std::string path;  // label form
  std::string selector;
  bool operator==(const Unmatched&) const = default;
};

// One refused write: "<tag#id>" and why.
struct Refusal {
  std::string target;
  std::string reason;
  bool operator==(const Refusal&) const = default;
};

// One fault of shape.
struct Mismatch {
  std::string path;      // dotted form
  std::string expected;  // "object", "array" or "scalar"
  std::string got;
  bool operator==(const Mismatch&) const = default;
};

// The lists behind a failed write.
struct WriteDetails {
  std::vector<std::string> unknown_keys;
  std::vector<Unmatched> unmatched;
  std::vector<Refusal> refusals;
  std::vector<Mismatch> mismatches;
};

// The path in label form: items[2].name.
std::string LabelPath(const DataPath& path);
// The path in dotted form: items.2.name.
std::string DottedPath(const DataPath& path);

base::Error NoRulesTag(std::string_view token);
base::Error WriteRejected(size_t unknown, size_t unmatched);
base::Error WriteRefused(size_t refusals);
base::Error ShapeMismatch(size_t mismatches);
base::Error EmptyListInsert(const DataPath& path);
base::Error RuleTargetReadOnly(std::string_view name);

}  // namespace fernwick::dataapi
