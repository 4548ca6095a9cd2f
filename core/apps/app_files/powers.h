// The powers "files" and "full-access" on the app window bridge: their
// handlers, the window's "native" and "worker" frames, and what they do at
// a session's turning points (a new load stops the window's commands, its
// end fails every waiting worker request). Register wires them in.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/bridge/bridge.h"
#include "core/apps/store/record.h"

namespace fernwick::appfiles {

// What the two powers need of the running core beyond the bridge's Env.
// An unset function does nothing (the login environment: this program's
// own with the login PATH).
struct Hooks {
  std::string os = "linux";  // the system whose words texts use
  std::function<void(const std::string& line)> log;
  // A write for an app: noted before it happens, taken back when it
  // failed, recorded once made (the apps whose document it is).
  std::function<void(const std::string& path, std::string_view bytes)> note_before_write;
  std::function<void(const std::string& path, std::string_view bytes)> forget_failed_write;
  std::function<void(const std::string& path, std::string_view bytes)> note_app_write;
  // The shell notice of an app's first run of a command since the person
  // edited it ("appFirstCommandAfterEdit").
  std::function<void(const std::string& notice_id, const std::string& name, const std::string& command)>
      first_command_notice;
  // The core is closing its apps (a run cut off then ends "host-gone").
  std::function<bool()> closing;
  // The offer to pin an app's outside scripts, after an "unpinned_script"
  // refusal of the window's load (started on a task of its own by the
  // hook).
  std::function<void(const pageapps::Record& r, const pageapps::Loaded& load)> offer_script_fix;
  std::function<std::vector<std::string>()> login_env, fresh_login_env;
};

void Register(appbridge::Bridge& bridge, Hooks hooks);

}  // namespace fernwick::appfiles
