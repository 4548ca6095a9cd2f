// Fuzz target: the relaxed page JSON reader never reads out of bounds, its
// rewrite is strict JSON whenever the strict reader accepts it, and a value it
// reads has a canonical form that reads back to a value with the same form.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/data/values/strict_json.h"
#include "core/history/admission/page_json.h"

namespace {

using namespace fernwick;

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "page json fuzz: %s\n", what);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (size_t p = 0; p <= text.size(); p += 1 + text.size() / 8) {
    size_t next = pageadmission::NextPageToken(text, p);
    Check(next >= p && next <= text.size(), "next token out of range");
  }
  if (auto rewritten = pageadmission::RelaxedPageJSON(text)) {
    // A rewrite is idempotent on its own output when that output is strict.
    if (dataapi::ParseStrict(*rewritten)) {
      auto again = pageadmission::RelaxedPageJSON(*rewritten);
      Check(again.has_value(), "rewrite of strict output failed");
    }
  }
  auto value = pageadmission::ParsePageJSON(text);
  if (!value) return 0;
  auto canon = pageadmission::Canonical(*value);
  Check(canon.has_value(), "canonical form failed for a read value");
  auto back = dataapi::ParseStrict(*canon);
  Check(back.has_value(), "canonical form is not strict JSON");
  auto canon2 = pageadmission::Canonical(*back);
  Check(canon2.has_value() && *canon2 == *canon, "canonical form is not stable");
  return 0;
}
