// Texts about programs that HTML files may run, and AI editing
// permissions, that need their arguments. ProgramPage's are in
// program_page.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/strings/texts.h"

namespace fernwick::app::strings::Programs {

// "Enable <program>".
std::string enableBuiltin(std::string_view program);
// "Example: <file>".
std::string example(std::string_view file);
// "<document> wants “<program>”".
std::string wants(std::string_view document, std::string_view program);
// "<who> may run it".
std::string mayRun(std::string_view who);
// "<count> HTML files may run it", the plural for every count.
std::string mayRunCount(int64_t count);
// "file missing · 1 HTML file uses it" or "file missing · <count> HTML
// files use it".
std::string fileMissing(int64_t count);
// "Build 1: this would ask you where <program> went."
std::string wouldFind(std::string_view program);
// "Allowed for <document>" and "Allowed for <count> HTML files" (plural
// always).
std::string aiEditAllowedFor(std::string_view document);
std::string aiEditAllowedCount(int64_t count);
// "Allow AI editing for <document>?"
std::string aiEditWaiting(std::string_view document);

}  // namespace fernwick::app::strings::Programs
