// What the app host library shows with Qt: its alerts and, once the core
// answered with a launch, the app's window.
#pragma once

#include <QString>

#include "app/apphost/words.h"

namespace fernwick::apphost {

// Shows the alert with one OK button and waits until it is closed. dark
// chooses the dark colours; with a file, the alert is drawn into that PNG
// instead and false means it could not be written.
bool ShowAlert(const Alert& alert, bool dark, const QString& png = {});
// Whether the desktop's colours are dark.
bool DarkDesktop();

}  // namespace fernwick::apphost
