// Fuzz target: the code identity of any bytes. Of either fails or gives
// both forms as 64 lower-case hexadecimal digits (the second may be empty),
// the same identity every time, and the check of its signature ends with
// an answer.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/trust/code_identity/codeset.h"
#include "core/trust/code_identity/signature.h"

namespace {

bool Hex64(std::string_view h) {
  if (h.size() != 64) return false;
  for (char c : h)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  auto set = fernwick::codeset::Of(page);
  if (!set) return 0;
  if (!Hex64(set->Hash) || (!set->HashV2.empty() && !Hex64(set->HashV2))) std::abort();
  if (set->Parts < 0 || set->PartsV2 < 0) std::abort();
  auto again = fernwick::codeset::Of(page);
  if (!again || !(*again == *set)) std::abort();
  auto parts = fernwick::codeset::PartsV2(page);
  if (parts && parts->size() != static_cast<size_t>(set->PartsV2)) std::abort();
  (void)fernwick::codeset::Verify(fernwick::codeset::Keys{}, *set);
  return 0;
}
