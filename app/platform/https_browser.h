// Whether the desktop has a browser to hand a web address to: xdg-mime names
// a default handler for https and that handler's desktop entry still lies
// in one of the XDG data folders. Without one, xdg-open of a core page
// would have nowhere to go, and the app shows the page in a window of its
// own instead.
#pragma once

namespace fernwick::app::platform {

// Runs xdg-mime (bounded in time); a missing tool or an empty answer is no
// browser.
bool HasHttpsBrowser();

}  // namespace fernwick::app::platform
