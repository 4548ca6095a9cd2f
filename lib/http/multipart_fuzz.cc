// Fuzzes the multipart reader with arbitrary bodies under a fixed boundary
// and a size cap: it must end every body with parts, an end or an error.
#include <cstdint>
#include <string>

#include "lib/http/multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  http::StringReader body(std::string(reinterpret_cast<const char*>(data), size));
  http::MultipartReader mr(body, "XyZ", 1 << 16);
  char buf[97];
  for (int parts = 0; parts < 1000; ++parts) {
    auto p = mr.NextPart();
    if (!p || *p == nullptr) break;
    (void)(*p)->FormName();
    (void)(*p)->FileName();
    for (;;) {
      auto n = (*p)->Read(buf, sizeof buf);
      if (!n || *n == 0) break;
    }
  }
  (void)http::ParseMediaType(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
