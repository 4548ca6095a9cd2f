// The names of the powers an HTML file app can hold, as the request and
// Apps texts write them inside their sentences. The static names
// (strings::Power::files, ...) are in the generated table.
#pragma once

#include <string>
#include <string_view>

#include "app/strings/texts.h"

namespace fernwick::app::strings {

namespace Power {
// The name of a power key, compared exactly: "service:<name>" gives the
// service's name in curly quotes; a key not known here is its own name.
std::string name(std::string_view key);
}  // namespace Power

// The same text as Power::name.
std::string powerName(std::string_view key);

}  // namespace fernwick::app::strings
