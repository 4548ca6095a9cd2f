// Legacy per-site ports: older versions served each site on a port of its
// own on 127.0.0.1. Every remembered port is held ("parked") at start: a
// top-level navigation to a page there goes on to the page's current
// address; anything else gets a small explanatory page. Nothing on a held
// port serves a document or accepts a write.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/fernwick/app.h"
#include "lib/http/request.h"

namespace fernwick::fernwick {

enum class RecoveryKind { kOrdinary = 0, kDead = 1, kRevoked = 2, kMovedFromSibling = 3 };
// "ordinary", "dead", "revoked", "moved from Corvanta Local".
std::string_view KindText(RecoveryKind k);

using TargetFunc = std::function<std::optional<std::string>(const http::Request& r)>;

struct Parked {
  std::string anchor;
  int port = 0;
  RecoveryKind kind = RecoveryKind::kOrdinary;
  std::shared_ptr<http::Server> srv;
  // Closes the server and its listener.
  void Close();
};

// Holds every remembered legacy port; ports equal to the listening port or
// taken by another program are forgotten (and the settings saved once).
void StartLegacyRedirects(App& a);
// Holds one port for anchor; whether it is held now.
bool ParkPortTo(App& a, const std::string& anchor, int port, std::string_view page, RecoveryKind kind,
                TargetFunc target);
// Releases the held port of anchor (not a revoked one); its port, or 0.
int Unpark(App& a, const std::string& anchor);
// Whether port is a held legacy port.
bool IsParkedPort(App& a, int port);
// Closes every held port (shutdown).
void CloseParked(App& a);

}  // namespace fernwick::fernwick
