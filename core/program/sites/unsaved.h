// Unsaved edits: the lines that name unsaved documents, and the question
// before quitting. The tabs' reports are kept in program/app_state/unsaved_reports.h.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/program/app_state/unsaved_reports.h"

namespace fernwick::hoststate {
struct App;
}

namespace fernwick::flows {


// The hook of every site: stamps now and records the report.
void NoteUnsavedReport(hoststate::App& a, const std::string& path, const std::string& tab, int64_t seq, bool unsaved,
                       bool frozen, bool in_app);
// The line that names a document: its path relative to the home folder, else
// the absolute path.
std::string UnsavedPathLine(hoststate::App& a, const std::string& path);
// The lines of every unsaved document and whether every source answered.
std::pair<std::vector<std::string>, bool> UnsavedDocuments(hoststate::App& a);
// The lines to show and whether quitting may go ahead without asking.
std::pair<std::vector<std::string>, bool> UnsavedBeforeQuit(hoststate::App& a);
// The lines of the unsaved documents equal to or under folder.
std::vector<std::string> UnsavedTabsUnder(hoststate::App& a, const std::string& folder);
// Asks before quitting with unsaved edits; true when the core may quit.
bool ConfirmQuit(hoststate::App& a);

}  // namespace fernwick::flows
