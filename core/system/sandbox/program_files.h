// The files a dynamically linked program needs to start: its own file, its
// loader (the ELF interpreter) and every shared library the loader resolves
// for it, as the loader itself lists them (`<loader> --list <program>`, what
// ldd runs), with the loader's cache of library paths.
#pragma once

#include <string>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::sandbox {

// The absolute paths of program, its loader, its libraries and the loader's
// cache (when present), without repeats; a statically linked program gives
// itself alone. Errors start "sandbox: ": a program that is no ELF file, a
// loader that fails, or a library it cannot find.
base::Result<std::vector<std::string>> ProgramFiles(const std::string& program);

// The ELF interpreter named by the program's header; "" for a static
// program. Errors start "sandbox: ".
base::Result<std::string> ElfInterpreter(const std::string& program);

// The library paths of a loader's --list output ("name => /path (0x...)"
// and "/path (0x...)" lines); an error naming the first library it marks
// "not found".
base::Result<std::vector<std::string>> ParseLoaderList(std::string_view text);

}  // namespace fernwick::sandbox
