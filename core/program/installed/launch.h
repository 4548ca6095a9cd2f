// What an installed app's window is told when it says hello: launch
// resolution. It decides whether the app may open at all, gives the app its
// address, and answers the URL of its document on that address with the
// window's origin, worker program, size, owner and window key; every
// problem becomes a refusal ("appsOff", "missing", "failed").
#pragma once

#include <string>
#include <string_view>

#include "core/apps/channel/protocol.h"
#include "core/apps/store/record.h"
#include "core/program/app_state/app.h"

namespace fernwick::installed {

// The launch or refusal for the record's window. May wait up to 20 s for
// the live-room service when the document lies in a served folder.
pageapps::Launch ResolveLaunch(hoststate::App& a, const pageapps::Record& r);
// The app's window key, or "" (logged) when the window secret cannot be
// read or made.
std::string WindowKeyFor(hoststate::App& a, const std::string& id);
// The text of the first <title> element in the first 512 KiB of a page,
// character references decoded and white space trimmed; "" without one.
std::string DocumentTitle(std::string_view page);

}  // namespace fernwick::installed
