#include "lib/base/beside.h"

#include <system_error>

namespace base {

Beside::Beside(std::function<void()> work) {
  try {
    thread_ = std::thread(work);
  } catch (const std::system_error&) {
    work();
  }
}

}  // namespace base
