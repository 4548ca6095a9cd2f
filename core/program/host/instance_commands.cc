#include "core/program/host/instance_commands.h"

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "core/program/cli/update_now.h"
#include "lib/base/encoding.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::host {
namespace {

namespace fp = base::filepath;

constexpr std::string_view kUnknown = "refused unknown command";
constexpr std::string_view kBadPath = "refused bad path";
constexpr std::string_view kNoAppsHost = "refused unavailable The app was removed. Install it again from this menu.";

constexpr std::string_view kNotAsked =
    "refused not-asked Fernwick is not installing this HTML file. Run fernwick service install again.";

using Fields = std::vector<std::string>;

// The number of fields after a sync line's word; none for another word.
std::optional<size_t> SyncFields(std::string_view w) {
  if (w == "sync-connect") return 2;
  if (w == "sync-disconnect" || w == "sync-pause" || w == "sync-resume") return 0;
  if (w == "sync-preview" || w == "sync-setup") return 3;
  return std::nullopt;
}

std::string JSONString(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      out += fmt::format("\\u{:04x}", c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

std::string Serve(const InstanceHooks& h, const Fields& f) {
  if (f.size() != 2) return std::string(kUnknown);
  std::string name = f[0] == "-" ? "" : f[0];
  auto path = base::Base64RawURLDecode(f[1]);
  if (!path || path->empty()) return std::string(kBadPath);
  std::string answer;
  auto refusal = h.tray_do("folder.serve", "{\"path\":" + JSONString(*path) + ",\"name\":" + JSONString(name) + "}");
  if (refusal) {
    std::string text = OneLine(h.refusal_text(*refusal));
    answer = refusal->code == "failed" ? "failed " + text : "refused " + refusal->code + " " + text;
  } else {
    std::string resolved = fp::EvalSymlinks(*path).value_or(*path);
    if (auto sf = h.served_for_path(resolved)) {
      answer = "served " + sf->Name + " " + h.served_address(*sf) + "/";
    } else {
      answer = "failed the folder was served but is no longer listed";
    }
  }
  h.log(fmt::format("serve {}: {}", *path, answer));
  return answer;
}

std::string StopServing(const InstanceHooks& h, const Fields& f) {
  if (f.size() != 1) return std::string(kUnknown);
  const std::string& name = f[0];
  std::string answer;
  auto sf = h.served_by_name(name);
  if (!sf || !sf->Serving) {
    answer = "refused not-served " + OneLine(fmt::format("No served folder is named {}.", name));
  } else if (auto refusal = h.tray_do("folder.stopServing", "{\"id\":" + JSONString(sf->ID) + "}")) {
    answer = "failed " + OneLine(h.refusal_text(*refusal));
  } else {
    answer = "stopped " + name;
  }
  h.log(fmt::format("stop-serving {}: {}", name, answer));
  return answer;
}

// Both service-install lines: one path field that decodes, and an installed
// apps host.
std::string ServiceInstall(const InstanceHooks& h, const Fields& f) {
  if (f.size() != 1) return std::string(kUnknown);
  auto path = base::Base64RawURLDecode(f[0]);
  if (!path || path->empty()) return std::string(kBadPath);
  if (!h.has_installed_apps) return std::string(kNoAppsHost);
  if (h.service_install_check) {
    if (std::string ends = h.service_install_check(*path); !ends.empty()) return OneLine(ends);
  }
  auto refusal = h.tray_do("app.install", "{\"path\":" + JSONString(*path) + "}");
  if (!refusal) return "asking";
  std::string answer = "refused " + refusal->code + " " + OneLine(h.refusal_text(*refusal));
  h.log(fmt::format("service install {}: {}", *path, answer));
  return answer;
}

std::string ServiceInstallStatus(const InstanceHooks& h, const Fields& f) {
  if (f.size() != 1) return std::string(kUnknown);
  auto path = base::Base64RawURLDecode(f[0]);
  if (!path || path->empty()) return std::string(kBadPath);
  if (!h.has_installed_apps) return std::string(kNoAppsHost);
  if (h.service_install_status) return OneLine(h.service_install_status(*path));
  return std::string(kNotAsked);
}

std::string RefusalLine(const InstanceHooks& h, const shellapi::Refusal& r) {
  std::string text = OneLine(h.refusal_text(r));
  return r.code == "failed" ? "failed " + text : "refused " + r.code + " " + text;
}

// A sync line whose field count is right: the action run as the tray runs
// it, or the set-up's preview. The key of "sync-connect" is never logged.
std::string SyncLine(const InstanceHooks& h, const std::string& w, const Fields& f) {
  std::string answer;
  if (w == "sync-preview" || w == "sync-setup") {
    InstanceHooks::SyncSetup setup = h.sync_setup_fields(f);
    if (setup.answer) {
      answer = OneLine(*setup.answer);
    } else if (w == "sync-preview") {
      auto [text, refusal] = h.sync_preview(f);
      answer = refusal ? RefusalLine(h, *refusal) : "done " + OneLine(text);
    } else {
      const char* existing = setup.existing ? "true" : "false";
      auto refusal = h.tray_do("folder.setUpTeam", fmt::format(R"({{"id":{},"path":{},"existing":{},"confirmed":{}}})",
                                                               JSONString(setup.folder_id), JSONString(setup.path),
                                                               existing, existing));
      answer = refusal ? RefusalLine(h, *refusal) : "done Sync is set up. Fernwick is syncing this folder now.";
    }
  } else {
    std::string type = "sync.setPaused", args, done;
    if (w == "sync-connect") {
      type = "sync.connect";
      args = fmt::format(R"({{"username":{},"key":{}}})", JSONString(f[0] == "-" ? "" : f[0]), JSONString(f[1]));
    } else if (w == "sync-disconnect") {
      type = "sync.disconnect";
      args = "{}";
      done = "Disconnected. Your synced folders stay on this computer.";
    } else if (w == "sync-pause") {
      args = R"({"paused":true})";
      done = "Syncing is paused";
    } else {
      args = R"({"paused":false})";
      done = "Syncing is on";
    }
    auto refusal = h.tray_do(type, args);
    if (!refusal && w == "sync-connect") done = "Connected as " + h.sync_username();
    answer = refusal ? RefusalLine(h, *refusal) : "done " + OneLine(done);
  }
  h.log(fmt::format("{}: {}", w, answer));
  return answer;
}

// The value of a decimal integer with an optional sign; none otherwise.
std::optional<int64_t> DecimalInteger(std::string_view s) {
  bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  if (s.empty() || s.size() > 18) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

}  // namespace

std::string OneLine(std::string_view text) {
  std::string out;
  bool gap = false;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F || c == ' ') {
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(' ');
    gap = false;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string HandleInstanceLine(const InstanceHooks& h, std::string_view line) {
  Fields words = base::Fields(line);
  if (words.empty()) return std::string(kUnknown);
  const std::string& w = words[0];
  Fields rest(words.begin() + 1, words.end());
  size_t n = words.size();
  if (w == "serve") return Serve(h, rest);
  if (w == "stop-serving") return StopServing(h, rest);
  if (w == "service-install") return ServiceInstall(h, rest);
  if (w == "service-install-status") return ServiceInstallStatus(h, rest);
  if (w == "open-dashboard" && n == 1) {
    if (!h.has_dashboard) return "refused dashboard unavailable";
    if (h.open_dashboard) h.open_dashboard();
    return "ok";
  }
  if (w == "open-app" && (n == 2 || n == 3)) {
    if (!h.open_app) return "unknown";
    return OneLine(h.open_app(words[1], n == 3 ? words[2] : ""));
  }
  if (w == "update-now" && n == 2) {
    std::string off = h.self_update_off();
    std::string answer = client::UpdateNow(words[1], h.version, off);
    if (off.empty() && answer == "refused this build does not update itself") {
      if (auto staged = h.apply_staged ? h.apply_staged(words[1]) : std::nullopt) {
        answer = *staged;
      } else if (h.ask_check && h.ask_check()) {
        answer = "checking";
      }
    }
    h.log(fmt::format("update-now {}: {}", words[1], answer));
    return answer;
  }
  if (w == "update-confirm" && n == 1) {
    h.confirm_update();
    return "confirmed";
  }
  if (w == "update-prepare" && (n == 4 || n == 5)) {
    auto pid = DecimalInteger(words[2]);
    if (!pid || (words[3] != "restart" && words[3] != "quit") || (n == 5 && words[4] != "force")) {
      return std::string(kUnknown);
    }
    std::string answer =
        h.prepare_update ? h.prepare_update(words[1], *pid, words[3] == "quit", n == 5) : "failed not-shell";
    h.log(fmt::format("update-prepare {}: {}", base::Join(rest, " "), answer));
    return answer;
  }
  if (w == "update-abort" && n == 2) {
    std::string answer = h.abort_update ? h.abort_update(words[1]) : "failed not-shell";
    h.log(fmt::format("update-abort {}: {}", words[1], answer));
    return answer;
  }
  if (w == "update-status" && n == 1) {
    std::string answer = h.update_status ? h.update_status() : "ok";
    h.log("update-status: " + answer);
    return answer;
  }
  if (auto fields = SyncFields(w)) {
    if (rest.size() != *fields) return std::string(kUnknown);
    return SyncLine(h, w, rest);
  }
  return std::string(kUnknown);
}

}  // namespace fernwick::host
