// The clipboard: wl-copy / wl-paste under Wayland, else xclip's clipboard
// selection. Fails with kNoDesktop when neither can be used.
#pragma once

#include <string>

#include "lib/base/error.h"

namespace fernwick::platform {

// Puts text on the clipboard.
base::Status CopyText(const std::string& text);
// The clipboard's text, invalid UTF-8 replaced by U+FFFD.
base::Result<std::string> ReadText();

}  // namespace fernwick::platform
