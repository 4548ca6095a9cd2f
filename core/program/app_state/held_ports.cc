#include "core/program/app_state/held_ports.h"

#include <chrono>

#include "lib/http/server.h"

namespace fernwick::hoststate {

using namespace std::chrono_literals;

void Parked::Close() {
  if (srv && !srv->Shutdown(std::chrono::steady_clock::now() + 1s)) srv->Close();
}

bool IsParkedPort(App& a, int port) {
  std::lock_guard lk(a.mu);
  for (const auto& p : a.parked) {
    if (p->port == port) return true;
  }
  return false;
}

bool IsFormerPort(App& a, int port) {
  std::lock_guard lk(a.mu);
  for (const FormerPort& f : a.former) {
    if (f.port == port) return true;
  }
  return false;
}

}  // namespace fernwick::hoststate
