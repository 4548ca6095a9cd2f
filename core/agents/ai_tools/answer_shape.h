// The answer shape an agent is shown and held to: the app's JSON Schema of
// the answer's data, inserted byte for byte and not looked at, under
// "data", with the list of sources beside it when the app wants them.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::aitools {

// The wrapped shape as compact JSON.
std::string Wrap(std::string_view schema, bool sources);

}  // namespace fernwick::aitools
