// The lane's HTTP handler for everything under /_/agent/v1.
//
// A request is admitted only with the Host header "127.0.0.1:<port>" and no
// browser headers (Origin, Sec-Fetch-*, Cookie), then only with
// "Authorization: Bearer <token>" compared in constant time; with an empty
// token every request is answered 401. Its route is matched and the host
// asked. Entity tags go out in the ETag header in double quotes. Writes
// need one strong If-Match (the tag quoted or bare, as the host compares
// it) and an operation id (body operationId or Save-ID header) and run
// through the replay, so a repeat within 10 minutes is answered byte for
// byte without a second write. Binding and turn routes are served when the
// host also offers BindingHost or TurnHost (links.h), else answered 404.
#pragma once

#include <memory>
#include <string>

#include "core/agents/lane/lane.h"
#include "core/agents/lane/replay.h"
#include "lib/http/handler.h"

namespace fernwick::agentlane {

struct Options {
  // The token every request must present, and its file (named in
  // refusals). Empty: nothing is admitted.
  std::string token;
  std::string token_file;
  // The replay's clock; the wall clock when empty.
  Replay::Clock clock;
};

// The lane of the core listening on port.
http::Handler Handler(std::shared_ptr<Host> host, int port, Options options = {});

}  // namespace fernwick::agentlane
