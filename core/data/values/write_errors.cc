#include "core/data/values/write_errors.h"

#include "core/data/values/quote.h"

namespace fernwick::dataapi {

std::string LabelPath(const DataPath& path) {
  std::string out;
  for (const Value& seg : path) {
    if (seg.IsNumber()) {
      out += "[" + JsString(seg) + "]";
    } else {
      if (!out.empty()) out += ".";
      out += JsString(seg);
    }
  }
  return out;
}

std::string DottedPath(const DataPath& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += ".";
    out += JsString(path[i]);
  }
  return out;
}

base::Error NoRulesTag(std::string_view token) {
  return base::Error("no <script data-rules-name~=" + Quote(token) + "> rules tag in this document",
                     std::string(kNoRulesTag));
}

base::Error WriteRejected(size_t unknown, size_t unmatched) {
  return base::Error("write rejected: " + std::to_string(unknown) + " unknown key(s), " + std::to_string(unmatched) +
                         " rule(s) with no matching element",
                     std::string(kWriteRejected));
}

base::Error WriteRefused(size_t refusals) {
  return base::Error("write refused: " + std::to_string(refusals) + " write(s) broke the content-only policy",
                     std::string(kWriteRefused));
}

base::Error ShapeMismatch(size_t mismatches) {
  return base::Error("shape mismatch: " + std::to_string(mismatches) + " field(s) failed validation",
                     std::string(kShapeMismatch));
}

base::Error EmptyListInsert(const DataPath& path) {
  return base::Error("cannot add items to empty list at \"" + DottedPath(path) +
                         "\" \u2014 no sibling to clone as template. Seed the list with a hidden item first.",
                     std::string(kEmptyListInsert));
}

base::Error RuleTargetReadOnly(std::string_view name) {
  return base::Error("cannot write to read-only DOM property " + Quote(name), std::string(kRuleTargetReadOnly));
}

}  // namespace fernwick::dataapi
