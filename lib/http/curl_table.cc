#include "lib/http/curl_table.h"

#include <memory>
#include <string>

#include "lib/base/shared_library.h"

namespace libcurl {
namespace {

constexpr const char* kCurlLibrary = "libcurl.so.4";

base::Result<const CurlTable*> Load() {
  auto lib = base::SharedLibrary::Open(kCurlLibrary);
  if (!lib) return std::unexpected(std::move(lib).error());
  auto table = std::make_unique<CurlTable>();
  std::string missing;
#define FW_CURL_RESOLVE(name) lib->Resolve("curl_" #name, table->name, missing);
  FW_CURL_FUNCTIONS(FW_CURL_RESOLVE)
#undef FW_CURL_RESOLVE
  if (!missing.empty()) return base::Failf("cannot load {}: it lacks {}", kCurlLibrary, missing);
  if (table->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return base::Failf("cannot start {}", kCurlLibrary);
  return table.release();  // kept for the life of the process, as the library is
}

}  // namespace

base::Result<const CurlTable*> Curl() {
  static const base::Result<const CurlTable*> loaded = Load();
  return loaded;
}

}  // namespace libcurl
