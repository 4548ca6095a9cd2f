#include "app/hostclient/core_path.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace fernwick::app::hostclient {

base::Result<std::string> CorePathBesideApp() {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return base::FailErrno("hostclient: read /proc/self/exe", errno);
  if (static_cast<size_t>(n) >= buf.size()) return base::Fail("hostclient: the app's path is too long", base::kTooLarge);
  std::string self(buf.data(), static_cast<size_t>(n));
  const size_t slash = self.rfind('/');
  if (slash == std::string::npos) return base::Fail("hostclient: the app's path has no folder: " + self, base::kInvalid);
  return self.substr(0, slash + 1) + "fernwick";
}

}  // namespace fernwick::app::hostclient
