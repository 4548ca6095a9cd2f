// The host: start-up in its fixed order, the main loop and the one ordered
// shutdown.
#pragma once

#include <string>

#include "core/fernwick/app.h"
#include "core/fernwick/flags.h"

namespace fernwick::fernwick {

// Runs the host to its end; gives the exit code.
int RunHost(const Flags& flags);

// Ends the process with 1 after "[fernwick] " + text on standard error (and
// a FAILED line under the desktop app).
[[noreturn]] void Fatal(App& a, const std::string& text);

// Runs the ordered shutdown once; a second call waits for the first.
void Shutdown(App& a);

// Answers one instance command of a later launch or the command line.
std::string HandleInstanceCommand(App& a, std::string_view line);

// Opens a document for the person.
void OpenFile(App& a, const std::string& path);

// Removes what the program set up for the person (login item); gives the
// exit code.
int RunUnregister();

}  // namespace fernwick::fernwick
