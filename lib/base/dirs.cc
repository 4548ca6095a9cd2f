#include "lib/base/dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"

namespace base {

std::string Getenv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? v : "";
}

Result<std::string> HomeDir() {
  std::string home = Getenv("HOME");
  if (!home.empty()) return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0])
    return std::string(found->pw_dir);
  return Fail("dirs: $HOME is not defined", kNotExist);
}

Result<std::string> ConfigBaseDir(std::string_view override_env) {
  if (!override_env.empty()) {
    std::string v = Getenv(override_env);
    if (!v.empty()) return v;
  }
  std::string xdg = Getenv("XDG_CONFIG_HOME");
  if (filepath::IsAbs(xdg)) return xdg;
  std::string home = TRY(HomeDir());
  return filepath::Join(home, ".config");
}

Result<std::string> DataDir(std::string_view override_env, std::string_view app) {
  if (!override_env.empty()) {
    std::string v = Getenv(override_env);
    if (!v.empty()) return v;
  }
  std::string xdg = Getenv("XDG_DATA_HOME");
  if (filepath::IsAbs(xdg)) return filepath::Join(xdg, app);
  std::string home = TRY(HomeDir());
  return filepath::Join(home, ".local/share", app);
}

std::vector<std::string> XdgUserDirs(std::string_view home) {
  std::string xdg = Getenv("XDG_CONFIG_HOME");
  std::string file = filepath::Join(filepath::IsAbs(xdg) ? xdg : filepath::Join(home, ".config"), "user-dirs.dirs");
  std::vector<std::string> out;
  auto text = ReadFileLimited(file, 1 << 16);
  if (!text) return out;
  for (const std::string& raw : Split(*text, "\n")) {
    std::string line = TrimSpace(raw);
    size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    std::string key = TrimSpace(line.substr(0, eq)), whole = TrimSpace(line.substr(eq + 1));
    std::string_view value = whole;
    if (!key.starts_with("XDG_") || !key.ends_with("_DIR")) continue;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    std::string dir(value);
    if (value.starts_with("$HOME")) dir = std::string(home) + std::string(value.substr(5));
    if (filepath::IsAbs(dir)) out.push_back(filepath::Clean(dir));
  }
  return out;
}

Result<std::string> DownloadsDir() {
  std::string home = TRY(HomeDir());
  if (LookPath("xdg-user-dir")) {
    auto r = Run({"xdg-user-dir", "DOWNLOAD"}, "", std::chrono::seconds(5));
    if (r && r->status.ok()) {
      std::string dir = TrimSpace(r->out);
      // xdg-user-dir answers with the home folder itself when nothing is set.
      if (filepath::IsAbs(dir) && filepath::Clean(dir) != filepath::Clean(home)) return dir;
    }
  }
  return filepath::Join(home, "Downloads");
}

}  // namespace base
