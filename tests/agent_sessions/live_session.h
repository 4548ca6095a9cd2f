// The live agent conversation of these tests (live_session.py) as a child
// process.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/base/process.h"

namespace fernwick::testing {

// Starts live_session.py with args (KIND HOME ID CWD LOG, then PORT
// TOKEN_FILE FROM TO [GO] for edit turns) and waits until it prints "ready";
// nothing (and a test failure) when it does not start or ends first.
std::optional<base::Process> StartLiveSession(const std::vector<std::string>& args);

// The lines of the conversation's LOG once it holds at least n. It logs a
// message after reading it to its end, which may come after the core has
// answered the press: a test waits for the line rather than reading at
// once. No bound of its own (CTest's timeout ends a conversation that
// never logs).
std::vector<std::string> UntilLogged(const std::string& log, size_t n);

}  // namespace fernwick::testing
