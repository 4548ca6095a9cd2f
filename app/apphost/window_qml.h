// The QML of the app's window: its menu bar, the starting screen and, once
// the core answered with a launch, the web view on the app's profile. The
// window only draws; LauncherApp does what the menus ask (the act signal)
// and sets the window's properties.
#pragma once

namespace fernwick::apphost {

extern const char kWindowQml[];

}  // namespace fernwick::apphost
