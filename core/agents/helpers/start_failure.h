// Why a helper program could not be started, in words that say what to
// fix: the program does not exist, it is not executable, the interpreter
// its "#!" line names is unavailable, or the plain start failure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/agents/helpers/event.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::helper {

// The explained start failure of the program at path.
Event StartFailure(const base::Context& ctx, const std::string& path, const base::Error& failure);
// "helper interpreter %q is unavailable for %s".
Event InterpreterFailure(const std::string& path, const std::string& name);
// The words of the file's "#!" line (its first 4,096 bytes), or none.
std::vector<std::string> ShebangFields(const std::string& path);
// The interpreter the "#!" line names ("env" looked through), or "".
std::string InterpreterName(const std::string& path);
// The interpreter named through env on the "#!" line when it is not an
// executable file on env's PATH, else "".
std::string MissingEnvInterpreter(const std::string& path, const std::vector<std::string>& env,
                                  const std::string& folder);
// The interpreter among the words after env, or "".
std::string EnvInterpreter(const std::vector<std::string>& words);
// Whether name is an executable file in a folder of env's PATH (an entry
// named exactly PATH; relative elements against folder).
bool ExecutableInEnv(const std::string& name, const std::vector<std::string>& env, const std::string& folder);

}  // namespace fernwick::helper
