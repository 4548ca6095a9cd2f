// Fuzz target: the strict grid scanner on arbitrary bytes. Checks that an
// accepted grid ends inside the text after its start, that hook offsets are
// ordered and inside the text, that refusals point inside the text, and that
// cutting a page never loses or invents bytes outside the grids.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/data/sheets/cut.h"
#include "core/data/sheets/range.h"
#include "core/data/sheets/scan.h"

using namespace fernwick::gridcodec;

namespace {
void Check(bool ok) {
  if (!ok) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t at = text.find("<table grid");
  if (at == std::string_view::npos) at = 0;
  ScanHooks hooks;
  size_t last_end = at;
  hooks.OnRow = [&](size_t s, size_t e, size_t, Row&&) {
    Check(s >= last_end && s < e && e <= text.size());
    last_end = e;
    return base::Ok();
  };
  hooks.OnGroup = [&](size_t s, size_t e, bool) {
    Check(s >= at && s < e && e <= text.size());
    return base::Ok();
  };
  auto end = ScanGrid(text, at, &hooks);
  if (end) {
    Check(*end > at && *end <= text.size() && text.substr(0, *end).ends_with("</table>"));
    auto sheet = GridModel(text, at);
    Check(sheet.has_value());
  } else {
    auto miss = AsMiss(end.error());
    Check(miss.has_value() && miss->At <= text.size());
  }
  static constexpr std::string_view kMarker = "hfuzzmarker";
  auto cut = CutGrids(text, kMarker);
  if (cut) {
    std::string rebuilt;
    size_t copied = 0;
    for (size_t i = 0; i < cut->Regions.size(); i++) {
      const Region& r = cut->Regions[i];
      Check(r.Start >= copied && r.Start < r.End && r.End <= text.size());
      rebuilt.append(text.substr(copied, r.Start - copied));
      rebuilt += Hole(kMarker, i);
      copied = r.End;
    }
    rebuilt.append(text.substr(copied));
    Check(rebuilt == cut->Text);
  }
  return 0;
}
