// Fuzz target: the strict island reader. Any input must read or fail without
// crashing, and a value it reads must write out and read back to the same
// JSON text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/data/values/value.h"
#include "core/history/loss_guard/island_decode.h"

using namespace fernwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto v = dataguard::DecodeIsland(in);
  if (!v) return 0;
  auto text = dataapi::Marshal(*v);
  if (!text) std::abort();
  auto again = dataguard::DecodeIsland(*text);
  if (!again) std::abort();
  auto text2 = dataapi::Marshal(*again);
  if (!text2 || *text2 != *text) std::abort();
  return 0;
}
