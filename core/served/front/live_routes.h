// The live routes of a served folder as its dispatcher sees them: the live
// streams (GET /_/sync, /_/live-sync/stream), the relay (POST /_/sync,
// /_/live-sync/save) and the folder's page helper bus (/_/wire/...). They
// are built beside the front by the host, which knows the folder's live
// state, commit host and helper bus, and set once before serving.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "lib/json/value.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::servedfront {

class LiveRoutes {
 public:
  virtual ~LiveRoutes() = default;
  // Opens a live stream; always answers.
  virtual void ServeLiveStream(http::ResponseWriter& w, http::Request& r) = 0;
  // The relay of route ("/sync" or "/live-sync/save"); an error only when
  // reading the body failed (the dispatcher answers it).
  virtual base::Status ServeRelay(http::ResponseWriter& w, http::Request& r, std::string_view route) = 0;
  // Answers a helper-bus request ("/wire/subscribe", "/wire/send",
  // "/wire/runs/..."); false when the folder has no helper bus.
  virtual bool ServeWire(http::ResponseWriter& /*w*/, http::Request& /*r*/) { return false; }
  // Appends to a page's meta facts what the helper bus says of the document
  // at real_path: "wireMode" (when not empty), "wireBudgetMs" and "helpers"
  // (when any); nothing when the folder has no helper bus.
  virtual void AddWireFacts(const std::string& /*real_path*/, json::Object& /*facts*/) const {}
};

}  // namespace fernwick::servedfront
