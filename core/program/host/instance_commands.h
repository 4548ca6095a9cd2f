// The running core's answers to the command lines of the single-instance
// socket: one line in, one answer line out (first word the outcome).
//
// The handler reaches the rest of the core only through InstanceHooks, so
// that each line's answer can be checked without a running host.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/system/config/records.h"
#include "core/shell/shell_api/wire.h"

namespace fernwick::host {

struct InstanceHooks {
  // Runs a tray action (type, JSON arguments): its refusal or none.
  std::function<std::optional<shellapi::Refusal>(const std::string& type, const std::string& args)> tray_do;
  // The served folder of a name / of an exact path.
  std::function<std::optional<config::ServedFolder>(const std::string& name)> served_by_name;
  std::function<std::optional<config::ServedFolder>(const std::string& path)> served_for_path;
  // The address of a served folder, without the trailing "/".
  std::function<std::string(const config::ServedFolder&)> served_address;
  // "update-confirm": records the health phase and starts settling the
  // update's held saves in the background.
  std::function<void()> confirm_update;
  // Why self-update is off ("" when on).
  std::function<std::string()> self_update_off;
  // "update-now" where self-update is on: the answer when an update is
  // staged (the restart into it then starts), none when nothing is.
  std::function<std::optional<std::string>(const std::string& version)> apply_staged;
  // "update-now" with nothing ready: asks the running checker for a check
  // (unless one runs); false when the core cannot check on request.
  std::function<bool()> ask_check;
  // The desktop app's update commands: update-prepare (version, pid, quit,
  // force), update-abort (txid) and update-status; each gives the answer.
  std::function<std::string(const std::string& version, int64_t pid, bool quit, bool force)> prepare_update;
  std::function<std::string(const std::string& txid)> abort_update;
  std::function<std::string()> update_status;
  // The sentence of a refusal for people.
  std::function<std::string(const shellapi::Refusal&)> refusal_text;
  // Writes one line to the core's log.
  std::function<void(const std::string&)> log;
  bool has_dashboard = false;
  // Starts opening the dashboard's start page in the background.
  std::function<void()> open_dashboard;
  bool has_installed_apps = false;
  // "service-install": for an existing HTML file, the answer that ends the
  // line before the install starts ("failed ..." when its facts cannot be
  // read, "refused not-service ..." for a page that is no service), else "".
  std::function<std::string(const std::string& path)> service_install_check;
  // "service-install-status": the answer for the install of path.
  std::function<std::string(const std::string& path)> service_install_status;
  // "open-app <id> [token]": "ok", or one line saying why (unset: the
  // answer is "unknown", as a core that cannot open apps gives).
  std::function<std::string(const std::string& id, const std::string& token)> open_app;
  std::string version;

  // The sync lines. The user name of the connected account ("" when none).
  std::function<std::string()> sync_username;
  // The arguments of "sync-preview" / "sync-setup": the answer line that
  // refuses them, or none with the folder id, path and mode filled in.
  struct SyncSetup {
    std::optional<std::string> answer;
    std::string folder_id, path;
    bool existing = false;
  };
  std::function<SyncSetup(const std::vector<std::string>& args)> sync_setup_fields;
  // The preview text of a set-up, or its refusal.
  std::function<std::pair<std::string, std::optional<shellapi::Refusal>>(const std::vector<std::string>& args)>
      sync_preview;
};

// The answer to one command line.
std::string HandleInstanceLine(const InstanceHooks& h, std::string_view line);

// The text as one line: every run of control characters and white space
// becomes one space, and the ends are trimmed.
std::string OneLine(std::string_view text);

}  // namespace fernwick::host
