// The site's default read-access confirmation: core/system/platform's caution
// dialogs. Kept apart from broker.cc because it is the one piece of
// the broker that needs the platform package at link time.
#include "core/system/platform/dialogs.h"
#include "core/pages/read_access/broker.h"

namespace fernwick::server::read_access {

base::Result<Reply> NativeReadConfirm(const base::Context& ctx, const Ask& ask) {
  // The dialog closes when the question is withdrawn (every request of the
  // batch stopped waiting, or the site stopped); it gives up by itself after
  // 120 seconds, which answers "deny".
  ReadDialogs dialogs;
  dialogs.three = [&ctx](const std::string& title, const std::string& message, const platform::ConfirmLabels& labels) {
    return platform::Confirm(title, message, labels, ctx);
  };
  dialogs.two = [&ctx](const std::string& title, const std::string& message, const std::string& allow) {
    return platform::ConfirmWithButtons(title, message, allow, ctx);
  };
  return ReadConfirmWith(dialogs, ask);
}

}  // namespace fernwick::server::read_access
