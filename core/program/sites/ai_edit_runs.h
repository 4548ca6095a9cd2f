// The AI edits running on the helper buses of every live site and mounted
// served folder, and their ending.
#pragma once

#include <string>

namespace fernwick::hoststate {
struct App;
}

namespace fernwick::flows {

// Cancels the document's running AI edit on every bus that has it.
void CancelAIEditFor(hoststate::App& a, const std::string& path);
// Cancels every running AI edit and the AI tools' agent runs.
void CancelAIEdits(hoststate::App& a);

}  // namespace fernwick::flows
