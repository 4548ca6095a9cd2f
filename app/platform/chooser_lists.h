// What the folder and file chooser picks and which extensions each pick
// takes, shared by the desktop portal's chooser and zenity's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fernwick::app::platform {

// The extensions each pick takes, in order.
namespace ChooserLists {
inline const std::vector<std::string> open = {"html", "htm", "fernwick"};
inline const std::vector<std::string> install = {"html", "fernwick"};
inline const std::vector<std::string> save = {"html", "htm", "fernwick"};
}  // namespace ChooserLists

enum class ChooserPick { folder, file, program, destination };

// A glob that matches the extension in any letter case: "*.[hH][tT][mM]".
std::string AnyCaseGlob(std::string_view extension);
// Whether path's extension, lower-cased, is one of extensions.
bool HasListedExtension(std::string_view path, const std::vector<std::string>& extensions);
// The path a chooser gave as the app keeps every path, lexically clean
// (base::filepath::Clean): a typed location may carry a doubled or trailing
// slash ("//home/me/site/" is "/home/me/site").
std::string ChosenPath(std::string_view path);

}  // namespace fernwick::app::platform
