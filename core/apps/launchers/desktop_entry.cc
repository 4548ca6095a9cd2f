#include "core/apps/launchers/desktop_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <tuple>

#include <fmt/format.h>

#include "core/apps/launcher_paths/linux_paths.h"
#include "core/apps/launchers/apphost_key.h"
#include "core/apps/store/ids.h"
#include "core/apps/store/paths.h"
#include "lib/base/desktop_entry.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/process.h"
#include "lib/base/quote.h"
#include "lib/base/strings.h"

namespace fernwick::pageapps {

namespace fp = base::filepath;

std::string DesktopEntryText(const DesktopSpec& spec) {
  std::string out = "[Desktop Entry]\n";
  out += "Type=Application\n";
  out += "Name=" + base::DesktopValue(spec.name) + "\n";
  out += "Exec=" + base::DesktopExecValue({spec.program, "--app", spec.id}) + "\n";
  out += "Icon=" + base::DesktopValue(spec.icon) + "\n";
  out += "StartupNotify=true\n";
  out += "X-Fernwick-InstallID=" + spec.id + "\n";
  out += "X-Fernwick-BundleID=" + std::string(kDesktopBundlePrefix) + spec.id + "\n";
  return out;
}

base::Result<DesktopLauncher> WriteDesktopLauncher(const std::string& folder, const DesktopSpec& spec) {
  if (!ValidID(spec.id)) return std::unexpected(base::Error(fmt::format("pageapps: bad id {}", base::Quote(spec.id))));
  if (auto st = base::MkdirAll(folder, 0755); !st) return std::unexpected(st.error());
  DesktopLauncher out;
  out.bundle_id = std::string(kDesktopBundlePrefix) + spec.id;
  out.path = fp::Join(folder, out.bundle_id + ".desktop");
  base::WriteOptions opts;
  opts.mode = 0644;
  opts.sync = true;
  if (auto st = base::WriteFileAtomic(out.path, DesktopEntryText(spec), opts); !st) return std::unexpected(st.error());
  if (auto tool = base::LookPath("update-desktop-database"); tool) {
    // A stale cache only delays the menu; the entry is in place either way.
    (void)base::Run({*tool, "-q", folder}, "", std::chrono::seconds(30));
  }
  return out;
}

base::Result<DesktopLauncher> BuildDesktopLauncher(std::string_view home, const std::string& id,
                                                   const std::string& name, const std::string& program,
                                                   std::string_view icon_png) {
  if (!ValidID(id)) return std::unexpected(base::Error(fmt::format("pageapps: bad id {}", base::Quote(id))));
  TRY(WriteAppJSON(home, id));
  std::string icon = DesktopIconPath(home, id);
  bool had_icon = base::Exists(icon);
  if (auto st = base::MkdirAll(fp::Dir(icon), 0755); !st) return std::unexpected(st.error());
  base::WriteOptions opts;
  opts.mode = 0644;
  if (auto st = base::WriteFileAtomic(icon, icon_png, opts); !st) return std::unexpected(st.error());
  auto built = WriteDesktopLauncher(DesktopAppsFolder(home), DesktopSpec{id, name, program, icon});
  if (!built && !had_icon) (void)base::Remove(icon);
  return built;
}

std::string DesktopValue(const std::string& path, std::string_view key) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kDesktopEntryMax) {
    text.resize(kDesktopEntryMax + 1);
    size_t got = 0;
    while (got < text.size()) {
      ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    text.resize(got > kDesktopEntryMax ? 0 : got);
  }
  ::close(fd);
  bool in_entry = false;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string line = base::TrimSpace(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line[0] == '[') {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry || line.size() <= key.size() || std::string_view(line).substr(0, key.size()) != key || line[key.size()] != '=') continue;
    return base::TrimSpace(std::string_view(line).substr(key.size() + 1));
  }
  return "";
}

std::string DesktopInstallID(const std::string& path) {
  std::string id = DesktopValue(path, "X-Fernwick-InstallID");
  return ValidID(id) ? id : "";
}

std::string InstallIDOf(const std::string& path) {
  std::string ext = fp::Ext(path);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext == ".desktop" ? DesktopInstallID(path) : "";
}

bool LauncherOf(const std::string& path, std::string_view id) {
  return !id.empty() && LauncherPresent(path) && InstallIDOf(path) == id;
}

bool KnownLauncherOf(const std::string& path, std::string_view id) {
  // LauncherOf's rules, with the one lstat this needs anyway.
  if (id.empty() || path.empty() || InTrash(path)) return false;
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  using Stamp = std::tuple<ino_t, off_t, int64_t, int64_t>;
  const Stamp now{st.st_ino, st.st_size, static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                  static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
  static std::mutex mu;
  static auto* known = new std::map<std::string, std::pair<Stamp, std::string>>();  // kept until exit
  {
    std::lock_guard lk(mu);
    if (auto it = known->find(path); it != known->end() && it->second.first == now) return it->second.second == id;
  }
  std::string carried = InstallIDOf(path);
  std::lock_guard lk(mu);
  if (known->size() >= kKnownEntries) known->clear();
  (*known)[path] = {now, carried};
  return carried == id;
}

std::vector<std::string> AppDataPaths(std::string_view home, std::string_view bundle_id) {
  if (bundle_id.substr(0, kDesktopBundlePrefix.size()) != kDesktopBundlePrefix) return {};
  std::string_view id = bundle_id.substr(kDesktopBundlePrefix.size());
  if (!ValidID(id)) return {};
  return LinuxDataPaths(home, id);
}

}  // namespace fernwick::pageapps
