// Who owns a name on the session bus, asked over the bus's own socket with
// no library to load: the launch asks it before anything else, so that a
// second copy of the app hands over at once and a first one starts its core
// without waiting for GIO to load.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace fernwick::app::delegate {

// What the bus answered about name.
struct BusOwnerAnswer {
  bool reached = false;            // the bus was reached and answered
  std::optional<uint32_t> pid;     // the owner's process, none when nobody owns name
};

// Asks the bus at address (a D-Bus address such as "unix:path=/run/...")
// for the process that owns name, within bound. Only unix sockets (path
// and abstract) are spoken to; any other address, a refusal of the login or
// a reply that cannot be read leaves reached false.
BusOwnerAnswer BusNameOwnerPid(const std::string& address, const std::string& name,
                               std::chrono::milliseconds bound);

}  // namespace fernwick::app::delegate
