#include "core/agents/helpers/start_failure.h"

#include <cerrno>
#include <fstream>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::helper {

namespace fp = base::filepath;

namespace {

constexpr size_t kMaxShebang = 4'096;

}  // namespace

std::vector<std::string> ShebangFields(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string head(kMaxShebang, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  head = head.substr(0, head.find('\n'));
  std::string line = base::TrimSpace(head);
  if (!line.starts_with("#!")) return {};
  return base::Fields(line.substr(2));
}

std::string EnvInterpreter(const std::vector<std::string>& words) {
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i].starts_with('-') || words[i].find('=') != std::string::npos) continue;
    return fp::Base(words[i]);
  }
  return {};
}

std::string InterpreterName(const std::string& path) {
  auto words = ShebangFields(path);
  if (words.empty()) return {};
  if (fp::Base(words[0]) == "env") return EnvInterpreter(words);
  return fp::Base(words[0]);
}

bool ExecutableInEnv(const std::string& name, const std::vector<std::string>& env, const std::string& folder) {
  std::string search;
  bool found = false;
  for (const auto& e : env) {
    size_t eq = e.find('=');
    if (eq != std::string::npos && std::string_view(e).substr(0, eq) == "PATH") {
      search = e.substr(eq + 1);
      found = true;
      break;
    }
  }
  if (!found || search.empty()) return false;
  for (const std::string& elem : base::Split(search, ":")) {
    std::string dir = elem;
    if (!elem.starts_with('/') && !folder.empty()) dir = fp::Join(folder, elem);
    std::string candidate = dir.empty() ? name : fp::Join(dir, name);
    auto st = base::Stat(candidate);
    if (st && !st->is_dir && (st->perm() & 0111) != 0) return true;
  }
  return false;
}

std::string MissingEnvInterpreter(const std::string& path, const std::vector<std::string>& env,
                                  const std::string& folder) {
  auto words = ShebangFields(path);
  if (words.empty() || fp::Base(words[0]) != "env") return {};
  std::string name = EnvInterpreter(words);
  if (!name.empty() && !ExecutableInEnv(name, env, folder)) return name;
  return {};
}

Event InterpreterFailure(const std::string& path, const std::string& name) {
  return HostError(fmt::format("helper interpreter {:?} is unavailable for {}", name, path), kInterpreterMissing);
}

Event StartFailure(const base::Context& ctx, const std::string& path, const base::Error& failure) {
  if (ctx.Done()) return ContextError(ctx.Err().error());
  if (failure.code() == base::kCanceled || failure.code() == base::kTimeout) return ContextError(failure);
  if (path.empty()) return HostError(failure.message(), kStartFailed);
  auto st = base::Stat(path);
  if (!st && st.error().Is(base::kNotExist)) {
    return HostError(fmt::format("helper program does not exist: {}", path), kStartFailed);
  }
  if (st && (st->perm() & 0111) == 0) {
    return HostError(fmt::format("helper program is not executable: {}", path), kStartFailed);
  }
  if (st && failure.sys_errno() == ENOENT) {
    if (std::string name = InterpreterName(path); !name.empty()) return InterpreterFailure(path, name);
  }
  return HostError(fmt::format("could not start helper {}: {}", path, failure.message()), kStartFailed);
}

}  // namespace fernwick::helper
