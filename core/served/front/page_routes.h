// The page routes of a served folder that reach outside the page: uploads
// and reading them back, the document actions (installed apps, opening a
// path, the desktop-only actions answered as not available), the unsaved-
// changes report, the page state of a block-editor page, and the relays of
// page command and background-service calls and their event streams.
//
// Every handler answers the request itself; those that return an error
// leave it to the front's error answer (ServeError). The relays and app
// actions reach the program only through the front's PageHooks.
//
// Answers (members in this order):
//   uploads         200 {"msg":"Uploaded","msgType":"success","uploads":[{"name","url","bytes","access"}]}
//                   refusals {"msg", "msgType":"error", "code"} (servedupload::RefusalCode)
//   actions, calls  {"ok": false, "message"} refusals; {"ok": true} for actions
//   page state      200 {"version":1,"documentId":null,"generation","etag","stateHash","tag"}
//                   refusals {"error":"page state unavailable","code","etag"?}
//   unsaved report  204, or a plain text refusal
#pragma once

#include <cstddef>
#include <string_view>

#include "lib/base/error.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::servedfront {

class RootServer;

// The largest upload (25 MiB), page call body (17 MiB) and service call
// body (4 MiB and 64 KiB).
inline constexpr size_t kMaxUploadBytes = 26214400;
inline constexpr size_t kMaxPageCallBytes = 17825792;
inline constexpr size_t kMaxServiceCallBytes = 4259840;
inline constexpr size_t kMaxAgentSendBytes = 64 << 10;

inline constexpr std::string_view kNotAvailable = "This action is not available.";
inline constexpr std::string_view kNoDocumentNamed = "No document named.";
inline constexpr std::string_view kRequestNotValid = "The request is not valid.";

// POST "/_/upload" and "/_/upload/{token}" (token may be empty).
base::Status ServeUpload(const RootServer& f, http::ResponseWriter& w, http::Request& r, std::string_view token);
// GET or HEAD "/_/uploads/...": a stored upload, active content as an
// attachment.
base::Status ServeUploadFile(const RootServer& f, http::ResponseWriter& w, http::Request& r);

// POST "/_/install-app" (install) and "/_/open-app".
void ServeAppAction(const RootServer& f, http::ResponseWriter& w, http::Request& r, bool install,
                    std::string_view token);
// POST "/_/open/{token}".
void ServeOpenPath(const RootServer& f, http::ResponseWriter& w, http::Request& r, std::string_view token);
// POST of the desktop-only actions ("/_/export", "/_/reveal", ...).
void ServeDocumentAction(const RootServer& f, http::ResponseWriter& w, http::Request& r, std::string_view token);
// POST "/_/unsaved" and "/_/unsaved/{token}".
void ServeUnsavedReport(const RootServer& f, http::ResponseWriter& w, http::Request& r, std::string_view token);

// POST "/_/page-call/{token}" (service: "/_/service-call/{token}").
void ServeCall(const RootServer& f, http::ResponseWriter& w, http::Request& r, std::string_view token,
               bool service);
// POST "/_/agent-send/{token}": Send to Agent, answered by the hook.
void ServeAgentSend(const RootServer& f, http::ResponseWriter& w, http::Request& r, std::string_view token);
// GET "/_/page-events/{token}" (service: "/_/service-events/{token}").
void ServeEvents(const RootServer& f, http::ResponseWriter& w, http::Request& r, std::string_view token,
                 bool service);
// GET or HEAD "/_/blockeditor-state" and "/_/blockeditor-state/{token}".
base::Status ServePageState(const RootServer& f, http::ResponseWriter& w, http::Request& r,
                            std::string_view token);

}  // namespace fernwick::servedfront
