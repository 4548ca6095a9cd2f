// Texts of quitting that need their arguments: uploads still under way, the
// unsaved-edits question, the file that cannot save and the taken port.
// The static texts (strings::Quit::keepOpen, ...) are in the generated
// table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/strings/texts.h"

namespace fernwick::app::strings::Quit {

// "Uploading <n> files to Corvanta. ...", plural for every count.
std::string uploading(int64_t files);
// "<file> can't save"
std::string cantSaveTitle(std::string_view fileName);
// Lines: the lead, a blank line, one file name a line, a blank line, what
// to do. No file leaves three blank lines between the two sentences.
std::string unsavedBody(const std::vector<std::string>& fileNames);
// "Port <port> is in use by “<process>”"
std::string portTitle(std::string_view port, std::string_view process);
// "Port <port> is in use"
std::string portTakenTitle(int64_t port);
// "Quit <process> and retry"
std::string quitProcess(std::string_view process);
// "Use port <port>"
std::string usePort(int64_t port);
std::string wouldRetrySave(std::string_view fileName);
std::string wouldQuitProcess(std::string_view process);
std::string wouldUsePort(int64_t port);

}  // namespace fernwick::app::strings::Quit
