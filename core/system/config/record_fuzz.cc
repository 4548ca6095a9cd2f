// Any bytes either fail to decode as a settings record or decode to a record
// that is written and read back unchanged (the file form is stable).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/system/config/record_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fernwick::config;
  auto rec = DecodeRecord(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!rec) return 0;
  // An empty former-port list is written like an absent one.
  if (rec->FormerPorts && rec->FormerPorts->empty()) rec->FormerPorts.reset();
  auto bytes = EncodeRecord(*rec);
  if (!bytes) std::abort();
  auto back = DecodeRecord(*bytes);
  if (!back || !(*back == *rec)) std::abort();
  auto again = EncodeRecord(*back);
  if (!again || *again != *bytes) std::abort();
  return 0;
}
