#include "core/pages/export/archive_table.h"

#include <memory>
#include <string>

#include "lib/base/shared_library.h"

namespace fernwick::exporting {
namespace {

constexpr const char* kArchiveLibrary = "libarchive.so.13";

base::Result<const ArchiveTable*> Load() {
  auto lib = base::SharedLibrary::Open(kArchiveLibrary);
  if (!lib) return base::FailWrap("export", std::move(lib).error());
  auto table = std::make_unique<ArchiveTable>();
  std::string missing;
#define FW_ARCHIVE_RESOLVE(name) lib->Resolve("archive_" #name, table->name, missing);
  FW_ARCHIVE_FUNCTIONS(FW_ARCHIVE_RESOLVE)
#undef FW_ARCHIVE_RESOLVE
  if (!missing.empty()) return base::Failf("export: cannot load {}: it lacks {}", kArchiveLibrary, missing);
  return table.release();  // kept for the life of the process, as the library is
}

}  // namespace

base::Result<const ArchiveTable*> Archive() {
  static const base::Result<const ArchiveTable*> loaded = Load();
  return loaded;
}

}  // namespace fernwick::exporting
