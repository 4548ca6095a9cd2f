#include "lib/archive/archive_table.h"

#include <memory>
#include <string>

#include "lib/base/shared_library.h"

namespace libarchive {
namespace {

constexpr const char* kArchiveLibrary = "libarchive.so.13";

base::Result<const ArchiveTable*> Load() {
  auto lib = base::SharedLibrary::Open(kArchiveLibrary);
  if (!lib) return std::unexpected(std::move(lib).error());
  auto table = std::make_unique<ArchiveTable>();
  std::string missing;
#define FW_ARCHIVE_RESOLVE(name) lib->Resolve("archive_" #name, table->name, missing);
  FW_ARCHIVE_FUNCTIONS(FW_ARCHIVE_RESOLVE)
#undef FW_ARCHIVE_RESOLVE
  if (!missing.empty()) return base::Failf("cannot load {}: it lacks {}", kArchiveLibrary, missing);
  return table.release();  // kept for the life of the process, as the library is
}

}  // namespace

base::Result<const ArchiveTable*> Archive() {
  static const base::Result<const ArchiveTable*> loaded = Load();
  return loaded;
}

}  // namespace libarchive
