// The app's login item: a LoginItemService over the app's own XDG
// autostart entry "<autostart>/com.fernwick.Fernwick.desktop", which starts
// the app with "--login-item" when the person logs in. The entry is enabled
// while it exists without "Hidden=true"; registering writes it atomically
// (creating the folder), unregistering removes it. It never waits for an
// approval.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::app::launch {

enum class LoginItemStatus { enabled, requiresApproval, notRegistered, notFound };

class LoginItemService {
 public:
  virtual ~LoginItemService() = default;
  virtual LoginItemStatus status() = 0;
  virtual base::Status registerItem() = 0;
  virtual base::Status unregisterItem() = 0;
};

// The autostart folder: "$XDG_CONFIG_HOME/autostart" (~/.config without it).
std::string AutostartFolder();
// The name of the app's own entry.
inline constexpr std::string_view kAutostartEntry = "com.fernwick.Fernwick.desktop";
// The core's entry of older versions, which the app's replaces.
inline constexpr std::string_view kLegacyAutostartEntry = "fernwick.desktop";

// The text of an entry that starts program with "--login-item".
std::string AutostartEntryText(std::string_view program);

class XdgAutostartItem : public LoginItemService {
 public:
  // The entry folder/kAutostartEntry, starting program (an absolute path).
  XdgAutostartItem(std::string folder, std::string program);

  LoginItemStatus status() override;
  // Errors start "launch: ".
  base::Status registerItem() override;
  base::Status unregisterItem() override;

  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
  std::string program_;
};

}  // namespace fernwick::app::launch
