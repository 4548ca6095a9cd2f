// Small rules about the addresses an in-app web window shows: which open
// window already shows an address to be opened again, how a window's
// addresses follow the core to a new port, what a reload loads, which
// address the copy command takes, a new window's title, which downloads stay
// in the window and whether a navigation follows the person's input. Pure
// functions; a failed check gives false or absent and the caller does its
// ordinary thing.
#pragma once

#include <optional>
#include <string>

#include "app/loop/loop.h"
#include "lib/http/url.h"

namespace fernwick::app::shellrules::SafariNavigation {

// Whether a window showing current can take the dashboard address target
// (current may show the dashboard at an earlier port).
bool reusesDashboardWindow(const http::URL& target, const std::optional<http::URL>& current, int port);
// Whether a window showing current already shows the core page target: the
// same host and the same document, or a path beneath a document target.
bool matchesOpenDocument(const http::URL& target, const std::optional<http::URL>& current, int port);
// A core address at port from, with only its port text changed to to;
// absent for any other address.
std::optional<http::URL> moved(const http::URL& url, int from, int to);
// What a reload loads: the last committed HTML file when the page moved its
// own address below it, absent for an ordinary reload.
std::optional<http::URL> reloadTarget(const std::optional<http::URL>& currentURL,
                                      const std::optional<http::URL>& lastCommittedURL, int port);
// The address the copy command puts on the clipboard; the dashboard's entry
// address loses its path, query and fragment.
std::optional<std::string> copyableAddress(const std::optional<http::URL>& currentURL,
                                           const std::optional<http::URL>& fallbackURL);
// "Fernwick" for the dashboard, else the document's file name, else the
// host, else "Fernwick".
std::string initialTitle(const http::URL& url);
// Blob and data downloads, and plain http ones from the core at port.
bool downloadStaysLocal(const http::URL& url, int port);

// How the web view says a navigation started.
enum class NavigationType { linkActivated, formSubmitted, backForward, reload, formResubmitted, other };
// The web view's own record of a user start when it has one, else whether
// a link was followed.
bool isUserGesture(std::optional<bool> userInitiated, NavigationType type);
// Whether the last input lies less than 5 seconds before now.
bool recentInput(std::optional<loop::Time> lastInput, loop::Time now);

}  // namespace fernwick::app::shellrules::SafariNavigation
