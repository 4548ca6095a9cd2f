// The ports this process holds besides its listening port: the legacy
// per-site ports it parks at start (each answers with recovery pages and
// redirects, never a document) and, after a port change, its former ports
// (App::former). Both lists are guarded by App::mu.
#pragma once

#include <memory>
#include <string>

#include "core/program/app_state/app.h"

namespace fernwick::hoststate {

enum class RecoveryKind { kOrdinary = 0, kDead = 1, kRevoked = 2, kMovedFromSibling = 3 };

// One parked legacy port.
struct Parked {
  std::string anchor;
  int port = 0;
  RecoveryKind kind = RecoveryKind::kOrdinary;
  std::shared_ptr<http::Server> srv;
  // Closes the server and its listener.
  void Close();
};

// Whether port is a held legacy port.
bool IsParkedPort(App& a, int port);
// Whether this process holds port as a former port.
bool IsFormerPort(App& a, int port);

}  // namespace fernwick::hoststate
