#include "core/system/status_item/gio_table.h"

#include <memory>
#include <string>

#include "lib/base/shared_library.h"

namespace fernwick::statusitem {

base::Result<const GioTable*> LoadGioTable(const char* soname) {
  auto lib = base::SharedLibrary::Open(soname);
  if (!lib) return base::FailWrap("statusitem", std::move(lib).error());
  auto table = std::make_unique<GioTable>();
  std::string missing;
#define FW_GIO_RESOLVE(name) lib->Resolve("g_" #name, table->name, missing);
  FW_GIO_FUNCTIONS(FW_GIO_RESOLVE)
#undef FW_GIO_RESOLVE
  if (!missing.empty()) return base::Failf("statusitem: cannot load {}: it lacks {}", soname, missing);
  return table.release();  // kept for the life of the process, as the library is
}

base::Result<const GioTable*> Gio() {
  static const base::Result<const GioTable*> loaded = LoadGioTable(kGioLibrary);
  return loaded;
}

}  // namespace fernwick::statusitem
