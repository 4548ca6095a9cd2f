#include "app/update/update_driver.h"

#include <cstdio>

namespace fernwick::app::update {

std::shared_ptr<UpdateDriver> MakeUpdateDriver() {
  // The core's own checker stays off while the desktop app runs it, so
  // there is nothing here to drive yet.
  std::fputs("Fernwick: updates are off: the core's updater does not run under the desktop app\n", stderr);
  return nullptr;
}

}  // namespace fernwick::app::update
