// Install ids: 16 lower-case hexadecimal digits from 8 random bytes. An id
// names an app in the stores, on its launcher and as its folder in the
// configuration folder's "apps" folder.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::pageapps {

// True when id is exactly 16 lower-case hexadecimal digits.
bool ValidID(std::string_view id);

// A new install id from the secure random source (which aborts the process
// rather than give weak bytes).
std::string NewID();

// The app's own folder: base/apps/<id>.
std::string AppDir(std::string_view base, std::string_view id);

}  // namespace fernwick::pageapps
