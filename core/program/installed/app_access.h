// What the parts of installed apps reach through the program's state: the
// store of installed apps, whether an app counts as the person's own,
// whether a document is in a shared folder, and the notice that the shell's
// facts changed.
#pragma once

#include <string>

#include "core/apps/store/record.h"
#include "core/program/app_state/app.h"

namespace fernwick::pageapps {
class Store;
}

namespace fernwick::installed {

// The store of installed apps; null until the apps host has opened it.
pageapps::Store* AppStore(hoststate::App& a);
// True when the app counts as the person's own: one they made, or any app
// while the setting that runs every app as one's own is on.
bool CountsAsYours(hoststate::App& a, const pageapps::Record& r);
// True when the canonical path is inside a folder shared with others.
bool SharedOn(hoststate::App& a, const std::string& canonical);
// Tells the shell that its facts changed (nothing before the shell is up).
void MarkChanged(hoststate::App& a);

}  // namespace fernwick::installed
