// The app host library's texts for people, built from the pieces of the
// app's text table (app/strings, AppHost group) and the app's name.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::apphost {

struct Alert {
  std::string message;  // the bold first line
  std::string detail;
};

// The app's name as texts use it: name, or "App" when empty.
std::string AppName(std::string_view name);

// The alert of a launcher too old for this library.
Alert LoaderTooOld(std::string_view name);
// The alert of a refusal code (compared exactly; unknown codes, "failed"
// among them, say the app can't open); only "missing" uses the path.
Alert Refusal(std::string_view code, std::string_view name, std::string_view path);
// The note of a chooser that keeps access to a file or folder.
std::string KeepPanel(std::string_view name, bool folder);
// The question before opening an address in the default browser: the
// address without control, format and bidirectional formatting characters,
// cut to 200 characters and "…".
std::string AskOpenLead(std::string_view name, std::string_view url);

}  // namespace fernwick::apphost
