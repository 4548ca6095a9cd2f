// The QML of the app's window: its menu bar, the starting screen, the find
// bar the in-app web windows show too (Fernwick.Find, on the kit's
// controls) and, once the core answered with a launch, the web view on the
// app's profile. The window only draws; LauncherApp does what the menus ask
// (the act signal) and sets the window's properties.
#pragma once

class QQmlEngine;

namespace fernwick::apphost {

extern const char kWindowQml[];

// Readies an engine for kWindowQml: the kit's symbols and modules.
void SetUpWindowEngine(QQmlEngine& engine);

}  // namespace fernwick::apphost
