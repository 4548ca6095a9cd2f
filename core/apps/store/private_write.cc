#include "core/apps/store/private_write.h"

#include "lib/base/filepath.h"

namespace fernwick::pageapps {

base::Status WritePrivate(const std::string& path, std::string_view data, base::WriteOptions opts) {
  TRY(base::MkdirAll(base::filepath::Dir(path), 0700));
  opts.mode = 0600;
  opts.sync = true;
  return base::WriteFileAtomic(path, data, opts);
}

void SweepLeftovers(const std::string& path) {
  // A folder that cannot be listed holds nothing this package can write
  // either; the write that follows reports it.
  (void)base::RemoveWriteLeftovers(path);
}

}  // namespace fernwick::pageapps
