// The AI read shown with the install question of an app from elsewhere: one
// of the person's agents reads the page while the question waits, and its
// findings (hosts the app sends data to, loads code from, reports use to or
// takes commands from) appear beside the question. Reads of the same page
// text by the same engine are shared (appshost::AIReads).
#pragma once

#include <string>

#include "core/program/app_state/app.h"
#include "core/shared/app_records/records.h"
#include "core/trust/questions/ask.h"

namespace fernwick::installed {

// A read gives up after this long.
inline constexpr std::chrono::seconds kAIReadLimit{180};

// The read as the question first shows it: running, with the engine a read
// would use ("" when none is there).
pageapps::AIRead RunningAIRead(hoststate::App& a);
// The advice of the question: reads the page's bytes (of the file at path)
// and shows the record, raising the question's revision when it found
// anything.
confirm::Advice AIReadAdvice(hoststate::App& a, std::string bytes, std::string path);

}  // namespace fernwick::installed
