#include "app/hostwire/subscription.h"

namespace fernwick::app::hostwire {

void HostSubscription::cancel() {
  std::function<void()> action = std::exchange(on_cancel_, nullptr);
  if (action) action();  // spent before it runs: a cancel from inside the action does nothing
}

}  // namespace fernwick::app::hostwire
