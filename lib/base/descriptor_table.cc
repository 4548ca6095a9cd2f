#include "lib/base/descriptor_table.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace base {

void GrowDescriptorTable(int count) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == 0) return;
  const rlim_t highest = std::min<rlim_t>(static_cast<rlim_t>(std::max(count, 1)), limit.rlim_cur) - 1;
  const int any = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (any < 0) return;
  // A copy at the highest number makes the kernel grow the table to hold it;
  // the copy goes at once, the table stays.
  const int copy = ::fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(highest));
  if (copy >= 0) ::close(copy);
  ::close(any);
}

}  // namespace base
