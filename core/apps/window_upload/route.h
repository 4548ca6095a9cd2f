// The road of a window call's large arguments: the window asks the core
// for a ticket over its link (an "upload" frame), and the page posts the
// arguments' JSON text to its own app's address under it:
//
//   window → core  {"type":"upload","id":"<call>","power":…,"method":…,"user":…,"data":<byte limit>}
//   core → window  {"type":"upload","id":"<call>","ok":true,"name":"<ticket>","url":"/_/window-upload"}
//                  or {"type":"upload","id":"<call>","code":"busy","message":…}
//   window → core  {"type":"upload","id":"<call>","name":"cancel"}   (the page cancelled the call)
//   page → core    POST /_/window-upload, "X-Wisp-Upload: <ticket>", the arguments as the body
//
// The post must come from the app's own origin (Origin the address it was
// sent to) and carry one JSON object within the ticket's limit. It is then
// answered 204 at once, and the call goes on as a "call" frame of the
// window with these arguments: the same checks and the same reply, over the
// link. A refused post is answered with its status and
// {"ok":false,"code":…,"message":…}, and the call is not made; the page
// tells its window, which ends the call with that code. Neither the
// ticket nor the bytes are logged.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/apps/bridge/bridge.h"
#include "core/apps/window_upload/tickets.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::windowupload {

inline constexpr std::string_view kUploadPath = "/_/window-upload";
inline constexpr std::string_view kTicketHeader = "X-Wisp-Upload";

// The clock tickets are made and taken by (tests pass their own).
using Now = std::function<Clock::time_point()>;

// Registers the "upload" frames and the tickets' life (dropped with the
// page load and the window) with the bridge.
void Register(appbridge::Bridge& bridge, Now now = &Clock::now);

// Serves kUploadPath on the address of the app app_id: false for any other
// path (the request is left alone).
bool ServeUpload(appbridge::Bridge& bridge, const std::string& app_id, http::ResponseWriter& w, http::Request& r,
                 const Now& now = &Clock::now);

}  // namespace fernwick::windowupload
