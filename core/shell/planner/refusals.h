// Refusals as people read them: the sentence of each refusal code, in the
// words of the system the core runs on.
#pragma once

#include <string>
#include <string_view>

#include "core/shell/shell_api/wire.h"

namespace fernwick::appcore {

// The text, written in this computer's words ("this computer", "your file
// manager"), in the words of os: Windows has its own ("this PC", "File
// Explorer"); any other system keeps the text.
std::string ForSystem(std::string_view text, std::string_view os);
// The refusal's own text, else the sentence of its code (with other_name put
// in for "%s"), else the code itself.
std::string RefusalMessage(const shellapi::Refusal& r, std::string_view os, std::string_view other_name = "");
// A refusal of code with its sentence filled in.
shellapi::Refusal Refuse(std::string_view code, std::string_view os);

}  // namespace fernwick::appcore
