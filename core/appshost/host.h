// The host of HTML file apps: made only under the desktop app. This core's
// host keeps an empty store of installed apps, so every effect on one
// installed app finds none; it carries the apps notice the shells show, and
// it installs no page as an app (that answers an action refusal, so callers
// open the page instead).
//
// Thread-safe: one mutex guards the notice.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/shellapi/wire.h"

namespace fernwick::appshost {

// One installed app's record as the effects read it.
struct Record {
  std::string id;
  std::string name;
  std::string document_path;
  std::string launcher_path;
  bool windowless = false;  // a headless service app without a window
};

// The refusal an install of a page answers while this core installs no
// page as an app.
inline constexpr std::string_view kInstallRefusal = "not-yet";

class Host {
 public:
  // The record of the installed app with this install id, if the store
  // holds one.
  std::optional<Record> Get(const std::string& id) const;
  // Every installed app, in store order.
  std::vector<Record> List() const;
  // The current apps notice ("" when none).
  std::string Notice() const;
  // Sets or clears ("") the apps notice.
  void SetNotice(std::string text);
  // Installs the page at path as an app and opens it; its action refusal,
  // or none. This core installs no page: always kInstallRefusal.
  std::optional<shellapi::Refusal> InstallPage(const std::string& path) const;

 private:
  mutable std::mutex mu_;  // guards notice_
  std::string notice_;
};

}  // namespace fernwick::appshost
