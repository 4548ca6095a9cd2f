#include "app/launch/login_item.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "lib/base/desktop_entry.h"
#include "lib/base/file_util.h"

namespace fernwick::app::launch {

namespace {

constexpr size_t kMaxEntry = 64 * 1024;

}  // namespace

std::string AutostartFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/autostart";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/autostart";
}

std::string AutostartEntryText(std::string_view program) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Fernwick\n"
      "Exec={} --login-item\n"
      "X-GNOME-Autostart-enabled=true\n"
      "NoDisplay=true\n",
      base::DesktopExecValue({std::string(program)}, true));
}

XdgAutostartItem::XdgAutostartItem(std::string folder, std::string program)
    : folder_(std::move(folder)), path_(folder_ + "/" + std::string(kAutostartEntry)), program_(std::move(program)) {}

LoginItemStatus XdgAutostartItem::status() {
  auto text = base::ReadFileLimited(path_, kMaxEntry);
  if (!text) return LoginItemStatus::notRegistered;
  size_t at = 0;
  while (at < text->size()) {
    size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + at, end - at);
    if (line.starts_with("Hidden") ) {
      std::string_view rest = line.substr(6);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      if (rest.starts_with("=")) {
        rest.remove_prefix(1);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        if (rest.starts_with("true")) return LoginItemStatus::notRegistered;
      }
    }
    at = end + 1;
  }
  return LoginItemStatus::enabled;
}

base::Status XdgAutostartItem::registerItem() {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) return base::Fail(fmt::format("launch: making {}: {}", folder_, ec.message()));
  base::WriteOptions o;
  o.mode = 0644;
  auto written = base::WriteFileAtomic(path_, AutostartEntryText(program_), o);
  if (!written) return base::Fail(fmt::format("launch: writing {}: {}", path_, written.error().message()));
  return {};
}

base::Status XdgAutostartItem::unregisterItem() {
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
    return base::Fail(fmt::format("launch: removing {}: {}", path_, std::strerror(errno)));
  return {};
}

}  // namespace fernwick::app::launch
