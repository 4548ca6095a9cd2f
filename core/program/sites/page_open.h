// Opens a page asks for: a document with its default program, a folder in
// the file manager, or a file revealed in its folder. Asks are narrowed to
// documents inside the home folder and outside hidden folders, limited in
// rate per page and over all pages, and an accepted ask repeated within 2
// seconds is answered without being done again.
#pragma once

#include <string>

#include "core/program/app_state/open_limit.h"

namespace fernwick::hoststate {
struct App;
}

namespace fernwick::flows {


// The hook of every site: "" when the open was accepted, else the text for
// the page. The open itself runs on a background task.
std::string OpenForPage(hoststate::App& a, const std::string& doc, const std::string& action, const std::string& asked);

}  // namespace fernwick::flows
