// Fuzz target: grid patches on arbitrary markup. The first input byte picks
// a patch from a small set (range writes, appends, formulas, merges); the
// rest is the markup. A patch that succeeds must give markup the strict
// scanner accepts, with the bytes after the grid's end copied unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/data/sheets/grid_patch.h"
#include "core/data/sheets/scan.h"
#include "lib/json/reader.h"

using namespace fernwick::gridcodec;

namespace {
void Check(bool ok) {
  if (!ok) abort();
}

constexpr std::string_view kPatches[] = {
    R"j([{"range":"A1","values":[["x",1,true,null]]}])j",
    R"j([{"append":[["=A1+1",2.5],[null,"007"],["a\r\nb"]]}])j",
    R"j([{"range":"B2","values":[[1,2],[3]]},{"append":[[1]]}])j",
    R"j([{"range":"A1:B2","values":[["",""],["=SUM(A1:B1)",""]]}])j",
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view patch = kPatches[data[0] % std::size(kPatches)];
  std::string_view markup(reinterpret_cast<const char*>(data + 1), size - 1);
  auto ops = json::Read(patch);
  Check(ops.has_value());
  int next = 0;
  auto got = PatchGrid(markup, ops->array(), [&] { return "z" + std::to_string(next++); });
  if (!got) return 0;
  auto end = ScanGrid(got->HTML, 0);
  Check(end.has_value());
  auto old_end = ScanGrid(markup, 0);
  Check(old_end.has_value());
  // Bytes after the grid are copied unchanged.
  Check(got->HTML.substr(*end) == markup.substr(*old_end));
  return 0;
}
