#include "lib/base/helper_threads.h"

#include <sched.h>

namespace base {

bool RunAsHelper() {
  sched_param param{};
  param.sched_priority = 0;
  return ::sched_setscheduler(0, SCHED_BATCH, &param) == 0;
}

}  // namespace base
