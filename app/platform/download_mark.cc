#include "app/platform/download_mark.h"

#include <sys/xattr.h>

#include "lib/base/strings.h"

namespace fernwick::app::platform {

void MarkDownloaded(const std::string& path, const std::optional<std::string>& source) {
  if (!source) return;
  const size_t colon = source->find(':');
  if (colon == std::string::npos) return;
  const std::string scheme = base::ToLower(std::string_view(*source).substr(0, colon));
  if (scheme != "http" && scheme != "https") return;
  // No link is followed: the mark goes on the file the download wrote.
  (void)::lsetxattr(path.c_str(), kOriginAttribute, source->data(), source->size(), 0);
}

}  // namespace fernwick::app::platform
