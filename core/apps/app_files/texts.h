// What the files and full-access powers tell the page in words: why a
// chooser shows again, and the command that is not on the login PATH, in
// the words of the system the core runs on (os as the shell uses it:
// "linux", ...).
#pragma once

#include <string>
#include <string_view>

namespace fernwick::appfiles {

// The explanation shown with the chooser again after a pick was refused
// for reason ("config", "hidden", "library", "home", another); kind is the
// chooser's ("directory", "file", "save").
std::string ChooserMessage(std::string_view reason, std::string_view kind, std::string_view os);

// The command was not found, not even on a fresh look at the login PATH.
std::string NotOnLoginPath(std::string_view os);

}  // namespace fernwick::appfiles
