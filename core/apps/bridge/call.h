// One call of an app window in flight, the context it runs under, and the
// signature of the handlers that carry calls out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/apps/channel/protocol.h"
#include "lib/base/context.h"

namespace fernwick::appbridge {

class AppSession;

// What a handler is given besides the call: the call's own context (ended
// by a "cancel" frame, a new page load, a withdrawn power or the window's
// end; no deadline) and whether a click or key press started it (questions
// and quiet topics treat those calls differently).
struct CallContext {
  base::Context ctx;
  bool user = false;
  std::string call_id;  // the call's id ("" for work that is no window call)
};

// A call in flight. The bridge sets id, power, method and ctx (which it
// cancels). The other fields belong to the power handlers and are read and
// written under AppSession::Lock().
struct AppCall {
  std::string id, power, method;
  base::Context ctx;
  std::string run;          // the tracked run started for the call, if any
  bool revoked = false;     // the power was withdrawn while the call ran
  bool full_access = false; // the call runs under full access
  std::vector<std::string> reads;  // paths read for the call
};

// A power handler: runs on the call's own task and answers the call exactly
// once through the session's reply operations (Ok, Native, Fail, FailWith,
// Stopped, Refuse).
using Handler = std::function<void(AppSession& s, const CallContext& ctx, AppCall& call, const pageapps::Frame& f)>;

// A handler that may answer a call on the connection's reader, where it
// must not wait for anything (no question, no file read, no waiting for a
// service to start or to answer): true when it took the call, which it
// answers exactly once through the session's reply operations, then or
// later from any thread; false, having answered nothing, to have the call
// run on its own task as usual.
using NowHandler = std::function<bool(AppSession& s, const CallContext& ctx, const std::shared_ptr<AppCall>& call,
                                      const pageapps::Frame& f)>;

// A handler of one frame type the bridge does not handle itself ("native",
// "worker", "answer", "questions"). Runs on the connection's reader and
// must not block for long.
using FrameHandler = std::function<void(AppSession& s, const pageapps::Frame& f)>;

}  // namespace fernwick::appbridge
