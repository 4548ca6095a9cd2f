// Reading what an agent printed: the JSON object in it, a short tail of a
// long text, and whether it says the prompt was too long for the model.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fernwick::aitools {

// The first of: the whole trimmed text, the inside of its first fenced
// block, the span from the first "{" to the last "}", that is one JSON
// object, given unchanged.
std::optional<std::string> JsonObject(std::string_view text);
// The trimmed text when it has at most n bytes, else "…" and its last n.
std::string Tail(std::string_view text, size_t n = 300);
bool TooLong(std::string_view text);

}  // namespace fernwick::aitools
