// The answers of page calls: {"ok":true,"value":...} and
// {"ok":false,"code":...,"message":...}, the message defaulting to the
// shared text of the code (left out when the code has none).
#pragma once

#include <string>
#include <string_view>

#include "lib/json/value.h"

namespace fernwick::pagecmd {

// The shared text of an error code, or empty.
std::string_view CodeText(std::string_view code);

std::string OK(const json::Value& value);
std::string Fail(std::string_view code, std::string_view message = {});

}  // namespace fernwick::pagecmd
