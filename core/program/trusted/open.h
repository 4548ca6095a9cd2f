// Opening a document for the person: validate it (inside the home folder,
// symbolic links resolved), route it to its site and show the site's
// address in the browser.
#pragma once

#include <optional>
#include <string>

#include "core/program/app_state/app.h"

namespace fernwick::flows {

// Refusal codes of opening.
inline constexpr std::string_view kRefuseFailed = "failed";
inline constexpr std::string_view kRefuseMissing = "file-missing";
inline constexpr std::string_view kRefuseOutsideHome = "file-outside-home";

// The resolved document path, or the refusal code (each refusal is logged).
base::Result<std::string> ValidateDocumentPath(hoststate::App& a, const std::string& path);
// Opens the document's address; the refusal code, or nothing.
std::optional<std::string> OpenPath(hoststate::App& a, const std::string& path);
// Under the desktop app, hands a loopback ".localhost" address at the core's
// port to the app's event stream (waiting a little for one); whether the
// app took it.
bool DeliverShellOpenURL(hoststate::App& a, const std::string& url);
// Shows url to the person (the runtime's hook, else the system browser).
void LaunchBrowser(hoststate::App& a, const std::string& url);
// Opens a document for the person.
void OpenFile(hoststate::App& a, const std::string& path);
// Whether url is an address the desktop app opens itself: http, a host under
// ".localhost", at exactly port.
bool IsShellLocalhostURL(std::string_view url, int port);

}  // namespace fernwick::flows
