#include "app/pageapp/find_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/apps/launcher_paths/linux_paths.h"
#include "core/apps/launchers/desktop_entry.h"
#include "lib/base/crypto.h"
#include "lib/base/desktop_entry.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"

namespace fernwick::pageapp {

namespace fp = base::filepath;

namespace {

constexpr size_t kMaxAppJSON = 64 * 1024;

// The bytes of the plain file at path, opened without following a link and
// judged by its open descriptor: of this user or root, not writable by
// anyone else, at most limit bytes. False otherwise.
bool ReadGuarded(const std::string& path, size_t limit, std::string* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == ::geteuid() || st.st_uid == 0) &&
            (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && static_cast<uint64_t>(st.st_size) <= limit;
  if (ok) {
    out->resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < out->size()) {
      ssize_t n = ::read(fd, out->data() + got, out->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // A file that changed size while it was read is not the one judged.
    char extra;
    ok = got == out->size() && ::read(fd, &extra, 1) == 0;
  }
  ::close(fd);
  return ok;
}

bool InTrash(std::string_view p) {
  for (std::string_view mark : {"/.Trash/", "/.Trashes/", "/.local/share/Trash/", "/.Trash-"})
    if (p.find(mark) != std::string_view::npos) return true;
  return false;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The program of an Exec value: its first argument, unquoted.
std::string ExecProgram(std::string_view exec) {
  std::string out;
  size_t i = 0;
  while (i < exec.size() && exec[i] == ' ') i++;
  if (i < exec.size() && exec[i] == '"') {
    for (i++; i < exec.size() && exec[i] != '"'; i++) {
      if (exec[i] == '\\' && i + 1 < exec.size()) i++;
      out += exec[i];
    }
    return i < exec.size() ? out : "";
  }
  for (; i < exec.size() && exec[i] != ' '; i++) out += exec[i];
  return out;
}

// The XDG applications folders: the data home's, then those of XDG_DATA_DIRS.
std::vector<std::string> ApplicationFolders(std::string_view home) {
  std::vector<std::string> out{pageapps::DesktopAppsFolder(home)};
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string_view list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share";
  while (!list.empty()) {
    size_t colon = list.find(':');
    std::string_view dir = list.substr(0, colon);
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    if (!dir.empty() && dir[0] == '/') out.push_back(fp::Join(dir, "applications"));
  }
  return out;
}

}  // namespace

int ReadAppJSON(const std::string& path, AppJSON* out) {
  std::string text;
  if (path.empty() || !ReadGuarded(path, kMaxAppJSON, &text)) return kBadAppJSON;
  auto doc = json::Read(text);
  if (!doc || !doc->IsObject()) return kBadAppJSON;
  const json::Value* bundle = doc->Find("hostBundleId");
  const json::Value* team = doc->Find("teamId");
  if (bundle == nullptr || team == nullptr || !bundle->IsString() || !team->IsString()) return kBadAppJSON;
  const std::string& b = bundle->string();
  const std::string& t = team->string();
  if (b.empty() || b.size() + 1 > 256 || t.size() != 10) return kBadAppJSON;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return kBadAppJSON;
  out->host_bundle_id = b;
  out->team_id = t;
  return 0;
}

std::vector<size_t> OrderHosts(const std::vector<std::string>& paths, std::string_view home) {
  const std::string local = home.empty() ? "" : fp::Join(home, ".local") + "/";
  auto pass = [&](const std::string& p) {
    if (StartsWith(p, "/usr/") || StartsWith(p, "/opt/")) return 0;
    if (!local.empty() && StartsWith(p, local)) return 1;
    return 2;
  };
  std::vector<size_t> out;
  for (int want = 0; want < 3; want++) {
    for (size_t i = 0; i < paths.size(); i++)
      if (!paths[i].empty() && !InTrash(paths[i]) && pass(paths[i]) == want) out.push_back(i);
  }
  return out;
}

std::vector<std::string> HostsFor(std::string_view bundle_id, const std::string& launcher_dir, std::string_view home) {
  std::vector<std::string> found{launcher_dir};
  const std::string entry = std::string(bundle_id) + ".desktop";
  for (const std::string& folder : ApplicationFolders(home)) {
    std::string program = ExecProgram(base::DesktopUnescape(pageapps::DesktopValue(fp::Join(folder, entry), "Exec")));
    if (program.empty() || program[0] != '/') continue;
    // The folder the program really lies in, where its library is.
    char* real = ::realpath(program.c_str(), nullptr);
    if (real == nullptr) continue;
    found.push_back(fp::Dir(real));
    std::free(real);
  }
  std::vector<std::string> out;
  for (size_t i : OrderHosts(found, home)) {
    std::string lib = fp::Join(found[i], std::string(kLibraryName));
    struct stat st{};
    if (::lstat(lib.c_str(), &st) != 0) continue;
    bool seen = false;
    for (const auto& o : out) seen = seen || o == found[i];
    if (!seen) out.push_back(found[i]);
  }
  return out;
}

int CheckLibrary(const std::string& path, std::string_view public_key, CheckedLibrary* out) {
  std::string bytes, sig;
  if (public_key.size() != base::kEd25519KeySize || !ReadGuarded(path, kMaxLibrary, &bytes) ||
      !ReadGuarded(path + std::string(kSignatureSuffix), base::kEd25519SignatureSize, &sig) ||
      !base::Ed25519Verify(public_key, base::Sha256(bytes), sig))
    return kUnverified;
  out->path = path;
  out->bytes = std::move(bytes);
  return 0;
}

int FirstLibrary(const std::vector<std::string>& hosts, std::string_view public_key, CheckedLibrary* out) {
  for (const std::string& host : hosts) {
    if (host.empty()) continue;
    std::string lib = fp::Join(host, std::string(kLibraryName));
    if (lib.size() + 1 > 1024) continue;
    if (CheckLibrary(lib, public_key, out) == 0) return 0;
  }
  return kUnverified;
}

int FindLibrary(std::string_view id, const std::string& exe, std::string_view home, std::string_view public_key,
                CheckedLibrary* out, std::string* name, std::string* app_json) {
  if (exe.empty() || home.empty()) return kChanged;
  const std::string entry =
      fp::Join(pageapps::DesktopAppsFolder(home), std::string(pageapps::kDesktopBundlePrefix) + std::string(id) + ".desktop");
  // DesktopValue reads a plain file only, never through a link.
  *name = base::DesktopUnescape(pageapps::DesktopValue(entry, "Name"));
  if (pageapps::DesktopInstallID(entry) != id) return kChanged;
  *app_json = fp::Join(pageapps::WindowDataDirs(home, id).front(), "app.json");
  AppJSON values;
  if (int code = ReadAppJSON(*app_json, &values); code != 0) return code;
  auto hosts = HostsFor(values.host_bundle_id, fp::Dir(exe), home);
  if (hosts.empty()) return kNoHost;
  return FirstLibrary(hosts, public_key, out);
}

}  // namespace fernwick::pageapp
