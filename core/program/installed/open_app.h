// Documents that open as their apps, and the app windows around a quit or a
// restart: the windowed app of a document, opening it by path, and asking
// every app window to save its page before the core goes away.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/apps/store/record.h"
#include "core/program/app_state/app.h"

namespace fernwick::installed {

// An existing plain file (links followed) ending ".html" or ".fernwick" in
// any letter case; ".htm" does not count.
bool IsHTMLFile(const std::string& path);
// The windowed app of the document (following a moved document) while apps
// are on; none for a service app.
std::optional<pageapps::Record> WindowedAppFor(hoststate::App& a, const std::string& path);
// Opens the document's app; false (the caller opens the page) without one
// or when it could not be opened ("HTML file apps: could not open ...").
bool OpenInstalledApp(hoststate::App& a, const std::string& path);

// How long the windows have to confirm their save.
inline constexpr std::chrono::seconds kFlushWait{5};
// Asks every connected app window to save; the document paths of those that
// did not confirm, in the store's order.
std::vector<std::string> FlushPageApps(hoststate::App& a);
// Before a restart: the windows asked to save, each that did not logged as
// "HTML file apps: <path> did not save before the restart"; then the
// window children end (see EndAppWindows).
void SaveAppWindowsBeforeRestart(hoststate::App& a);

}  // namespace fernwick::installed

namespace fernwick::installed {

// A link an app window hands over: opened in the browser when it is an
// http, https or mailto address (scheme in any case) of at most 8192
// bytes; anything else is dropped.
void OpenAppURL(hoststate::App& a, const std::string& url);

}  // namespace fernwick::installed
