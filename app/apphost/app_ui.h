// What the app host library shows with Qt: its alerts and, once the core
// answered with a launch, the app's window.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/apphost/words.h"

namespace fernwick::apphost {

// Shows the alert with one OK button and waits until it is closed. dark
// chooses the dark colours; with a file, the alert is drawn into that PNG
// instead and false means it could not be written.
bool ShowAlert(const Alert& alert, bool dark, const QString& png = {});
// Shows the alert with these buttons, the first the default, and waits for
// the answer: the index of the button chosen, -1 when it was closed
// otherwise (Escape). With a file, as ShowAlert: 0 once drawn, -1 if not.
int AskAlert(const Alert& alert, const std::vector<std::string>& buttons, bool dark, const QString& png = {});
// As AskAlert with a text field 260 × 24 under the message, holding text at
// first: the field's text when the first button was chosen, else none.
std::optional<std::string> AskText(const Alert& alert, const std::string& text, const std::vector<std::string>& buttons,
                                   bool dark, const QString& png = {});
// The chooser of a page's file input, waiting for the person: the paths
// chosen (several when multiple, folders when folders, a new file's path
// when save), or none when cancelled or no chooser could be shown. The
// file chooser portal when the session has one, else zenity.
std::optional<std::vector<std::string>> ChooseFiles(bool multiple, bool folders, bool save);
// A text of the app's text table as Qt's.
QString Text(std::string_view text);
// Whether the desktop asks for dark windows: the desktop portal's
// color-scheme, else the platform's colours.
bool DarkDesktop();

}  // namespace fernwick::apphost
