// For tests: a desktop of its own in a temporary folder. HOME and the XDG
// base folders point into it, and no desktop, display or session bus is
// named, so the desktop's tools take their generic paths. The old values
// come back at the end.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "lib/base/file_util.h"

namespace fernwick::app::platform {

class TempDesktop {
 public:
  TempDesktop() : dir_("fw-desktop-") {
    Set("HOME", dir_.path());
    Set("XDG_DATA_HOME", dir_.Sub("data"));
    Set("XDG_CONFIG_HOME", dir_.Sub("config"));
    Set("XDG_DATA_DIRS", dir_.Sub("system"));
    Set("XDG_CONFIG_DIRS", dir_.Sub("system-config"));
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "MATE_DESKTOP_SESSION_ID", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                             "XDG_MENU_PREFIX", "XDG_UTILS_INSTALL_MODE"}) {
      Unset(name);
    }
    (void)base::MkdirAll(dir_.Sub("system/applications"), 0755);
    (void)base::MkdirAll(dir_.Sub("config"), 0755);
  }
  ~TempDesktop() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  const std::string& path() const { return dir_.path(); }
  std::string Sub(std::string_view name) const { return dir_.Sub(name); }
  // An entry in the system's applications folder.
  void SystemEntry(const std::string& id, const std::string& text) const {
    (void)base::WriteFile(dir_.Sub("system/applications/" + id), text, 0644);
  }

 private:
  void Save(const std::string& name) {
    if (saved_.contains(name)) return;
    const char* v = std::getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  void Set(const std::string& name, const std::string& value) {
    Save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    Save(name);
    ::unsetenv(name.c_str());
  }
  base::ScopedTempDir dir_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace fernwick::app::platform
