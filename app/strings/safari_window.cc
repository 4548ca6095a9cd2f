#include "app/strings/safari_window.h"

#include "app/strings/pieces.h"

namespace fernwick::app::strings::SafariWindow {

std::string downloadFailed(std::string_view file) { return Cat({file, " couldn't be downloaded."}); }

std::string crashedTitle(std::string_view title) { return Cat({title, " stopped working"}); }

}  // namespace fernwick::app::strings::SafariWindow
