// A snapshot's value: made, copied, moved, ended and compared here alone
// (snapshot_read.cc and snapshot_write.cc code it, snapshot_event.cc the
// event stream's lines).
#include "app/records/snapshot.h"

namespace fernwick::app::records {

WireSnapshot::WireSnapshot() noexcept = default;
WireSnapshot::WireSnapshot(const WireSnapshot&) = default;
WireSnapshot::WireSnapshot(WireSnapshot&&) noexcept = default;
// A copy moved in: the members' own copy assignments would be compiled for
// this alone.
WireSnapshot& WireSnapshot::operator=(const WireSnapshot& other) {
  if (this != &other) *this = WireSnapshot(other);
  return *this;
}
WireSnapshot& WireSnapshot::operator=(WireSnapshot&&) noexcept = default;
WireSnapshot::~WireSnapshot() = default;
bool WireSnapshot::operator==(const WireSnapshot&) const = default;

}  // namespace fernwick::app::records
