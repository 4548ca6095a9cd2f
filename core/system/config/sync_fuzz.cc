// Any bytes either fail to decode as sync.json or team-folders.json, or
// decode to a record that is written and read back unchanged, unknown fields
// included.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/system/config/sync_record.h"
#include "core/system/config/team_folders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fernwick::config;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto s = DecodeSync(in)) {
    auto bytes = EncodeSync(*s);
    if (!bytes) std::abort();
    auto back = DecodeSync(*bytes);
    if (!back || !(*back == *s)) std::abort();
  }
  if (auto t = DecodeTeamFolders(in)) {
    auto bytes = EncodeTeamFolders(*t);
    if (!bytes) std::abort();
    auto back = DecodeTeamFolders(*bytes);
    if (!back || back->Folders != t->Folders || !(back->Extra == t->Extra)) std::abort();
  }
  return 0;
}
