// Outside text (names from the hosted service, files or the running core)
// as the command line prints it: without the characters a terminal would
// act on instead of showing. Escape sequences lose their escape and so
// print as plain text.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace fernwick::client {

// text without control characters (C0, DEL and C1) and the bidirectional
// embeddings, overrides and isolates; bytes that are not UTF-8 become
// U+FFFD.
std::string ForTerminal(std::string_view text);
// Whether f writes to a terminal (output for programs stays as it is
// elsewhere).
bool OnTerminal(std::FILE* f);

}  // namespace fernwick::client
