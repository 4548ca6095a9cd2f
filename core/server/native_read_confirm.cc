// The site's default read-access confirmation: core/platform's caution
// dialogs. Kept apart from read_broker.cc because it is the one piece of
// the broker that needs the platform package at link time.
#include "core/platform/dialogs.h"
#include "core/server/read_broker.h"

namespace fernwick::server {

base::Result<Reply> NativeReadConfirm(const base::Context&, const Ask& ask) {
  // The dialog cannot be withdrawn once shown; it gives up by itself after
  // 120 seconds, which answers "deny".
  return ReadConfirmWith({.three = platform::Confirm, .two = platform::ConfirmWithButtons}, ask);
}

}  // namespace fernwick::server
