#include "core/program/offline_copies/core_offline.h"
#include "core/program/effects/preferences.h"

#include "core/program/sites/ai_edit_runs.h"

#include <unistd.h>

#include <cerrno>
#include <functional>

#include <fmt/format.h>

#include "core/shell/planner/facts.h"
#include "core/system/config/config.h"
#include "core/trust/questions/registry.h"
#include "core/shell/state/core_state.h"
#include "core/program/sites/sites.h"
#include "core/program/installed/pause_apps.h"
#include "core/program/effects/ai_edit_settings.h"
#include "core/program/front/effect_support.h"
#include "core/program/updating/update_facts.h"
#include "core/system/platform/login_item.h"
#include "core/pages/server/server.h"
#include "core/system/detached/detached.h"
#include "core/agents/bus/core.h"
#include "lib/base/file_util.h"
#include "lib/json/reader.h"

namespace fernwick::host {

namespace {

using hoststate::App;

// A login item longer than this is not ours to keep.
constexpr size_t kMaxLoginItemBytes = 64 * 1024;

// A value decoded as the preference's form; null is the form's zero value.
std::optional<bool> DecodeBool(const json::Value& v) {
  if (v.IsNull()) return false;
  if (v.IsBool()) return v.bool_value();
  return std::nullopt;
}

std::optional<std::string> DecodeText(const json::Value& v) {
  if (v.IsNull()) return std::string();
  if (v.IsString()) return v.string();
  return std::nullopt;
}

// The offline policy, keys outside its list ignored; none when a field has
// the wrong form or breaks its rule.
std::optional<config::OfflineSettings> DecodeOfflinePolicy(const json::Value& v) {
  if (!v.IsObject()) return std::nullopt;
  config::OfflineSettings s{.Mode = "", .Space = "", .Limited = false, .Images = false, .Video = false, .Audio = false};
  for (const json::Member& m : v.object()) {
    if (m.key == "mode" || m.key == "space") {
      auto text = DecodeText(m.value);
      if (!text) return std::nullopt;
      (m.key == "mode" ? s.Mode : s.Space) = *text;
    } else if (m.key == "limitMB") {
      if (m.value.IsNull()) continue;
      if (!m.value.IsNumber() || !m.value.number().has_text() || !m.value.number().IsInteger()) return std::nullopt;
      auto n = m.value.number().ToInt64();
      if (!n) return std::nullopt;
      s.LimitMB = *n;
    } else if (m.key == "limited" || m.key == "images" || m.key == "video" || m.key == "audio") {
      auto on = DecodeBool(m.value);
      if (!on) return std::nullopt;
      bool& field = m.key == "limited" ? s.Limited : m.key == "images" ? s.Images : m.key == "video" ? s.Video : s.Audio;
      field = *on;
    }
  }
  if (s.Mode != "default" && s.Mode != "full") return std::nullopt;
  if (s.Space != "500mb" && s.Space != "2gb" && s.Space != "10gb") return std::nullopt;
  if (s.LimitMB != 0 && (s.LimitMB < 50 || s.LimitMB > 16777216)) return std::nullopt;
  return s;
}

// A switch of the settings record: its reader and setter.
std::optional<shellapi::Refusal> SaveSwitch(App& a, std::string_view reason, bool on, bool (config::Config::*get)(),
                                            void (config::Config::*set)(bool)) {
  config::Config& cfg = *a.rt->cfg;
  const bool before = (cfg.*get)();
  return StoreAndSave(a, reason, [&] { (cfg.*set)(on); }, [&] { (cfg.*set)(before); });
}

std::optional<shellapi::Refusal> SetProfile(App& a, const std::string& key, const json::Value& v) {
  config::Config& cfg = *a.rt->cfg;
  config::Profile p = cfg.ProfileState();
  if (key == "useName") {
    auto on = DecodeBool(v);
    if (!on) return EffectRefusal(a, "bad-arguments", "", "value");
    p.Enabled = *on;
    if (*on && !config::ValidProfileID(p.ID)) {
      auto id = config::NewProfileID();
      if (!id) {
        a.Logf("Could not make a profile id: {}", id.error().message());
        return EffectRefusal(a, "failed");
      }
      p.ID = *id;
    }
  } else {
    auto name = DecodeText(v);
    if (!name) return EffectRefusal(a, "bad-arguments", "", "value");
    p.Name = *name;
  }
  // UpdateProfile saves itself and keeps the stored profile on any error.
  if (auto st = cfg.UpdateProfile(p.Enabled, p.ID, p.Name); !st) {
    return EffectRefusal(a, "bad-arguments", "", "value");
  }
  MarkChanged(a);
  return std::nullopt;
}

std::optional<shellapi::Refusal> SetOpenAtLogin(App& a, bool on) {
  // Under the desktop app, the app owns the login item.
  if (a.shell) {
    return SaveSwitch(a, "preference openAtLogin", on, &config::Config::StartOnLoginEnabled,
                      &config::Config::SetStartOnLogin);
  }
  auto st = SetLoginItem(a, on);
  MarkChanged(a);
  if (!st) {
    a.Logf("Could not set Start on Login: {}", st.error().message());
    return EffectRefusal(a, "failed");
  }
  return std::nullopt;
}

std::optional<shellapi::Refusal> SetOfflinePolicy(App& a, const config::OfflineSettings& s) {
  config::Config& cfg = *a.rt->cfg;
  const config::OfflineSettings before = cfg.OfflineSettings();
  auto refused = StoreAndSave(a, "preference offlinePolicy", [&] { cfg.SetOfflineSettings(s); },
                              [&] { cfg.SetOfflineSettings(before); });
  if (!refused) mirror::ApplyPolicy(a);
  return refused;
}

}  // namespace

base::Result<std::string> LoginItemProgram(App& a) {
  if (a.rt->executable) return a.rt->executable();
  // A self-updating install is started through the user's link to it.
  auto exe = TRY(update::InstallPath());
  return update::LauncherPath(exe, a.rt->home);
}

base::Status SetLoginItem(App& a, bool on) {
  auto exe = LoginItemProgram(a);
  if (!exe) return base::FailWrap("cannot determine executable path", exe.error());
  if (exe->empty()) return base::Fail("the executable path is empty");
  // The entry as it is now, put back as it was when the save fails.
  const std::string entry = TRY(platform::LoginItemPath());
  std::optional<std::string> was;
  if (auto bytes = base::ReadFileLimited(entry, kMaxLoginItemBytes)) was = std::move(*bytes);
  TRY(platform::SetLoginItem(on, *exe));
  config::Config& cfg = *a.rt->cfg;
  const bool before = cfg.StartOnLoginEnabled();
  cfg.SetStartOnLogin(on);
  base::Status saved = cfg.Save();
  if (saved) return base::Ok();
  cfg.SetStartOnLogin(before);
  base::Status back = base::Ok();
  if (was) {
    base::WriteOptions opts;
    opts.mode = 0644;
    back = base::WriteFileAtomic(entry, *was, opts);
  } else if (::unlink(entry.c_str()) != 0 && errno != ENOENT) {
    back = base::FailErrno("remove login item", errno);
  }
  if (!back) a.Logf("Could not put the login item back: {}", back.error().message());
  return saved;
}

std::optional<shellapi::Refusal> SetPreference(const EffectCall& c) {
  App& a = c.a;
  const std::string& key = c.e.key;
  static constexpr std::string_view kKeys[] = {
      "useName",  "yourName",      "aiEditing", "appearance",    "autoUpdate",    "aiEditTool",
      "aiReadApps", "openAtLogin", "pageApps",  "agentSessions", "offlineCopies", "offlinePolicy",
      "programsRetiredNotice"};
  if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) return EffectRefusal(a, "not-yet");
  auto value = json::Read(c.e.value);
  if (!value) return EffectRefusal(a, "bad-arguments", "", "value");
  if (key == "useName" || key == "yourName") return SetProfile(a, key, *value);
  if (key == "aiEditTool") return SetAIEditToolPreference(a, *value);
  if (key == "appearance") {
    auto text = DecodeText(*value);
    if (!text) return EffectRefusal(a, "bad-arguments", "", "value");
    config::Config& cfg = *a.rt->cfg;
    const std::string before = cfg.Appearance();
    return StoreAndSave(a, "preference appearance", [&] { cfg.SetAppearance(*text); },
                        [&] { cfg.SetAppearance(before); });
  }
  if (key == "offlinePolicy") {
    auto policy = DecodeOfflinePolicy(*value);
    if (!policy) return EffectRefusal(a, "bad-arguments", "", "value");
    return SetOfflinePolicy(a, *policy);
  }
  auto on = DecodeBool(*value);
  if (!on) return EffectRefusal(a, "bad-arguments", "", "value");
  using C = config::Config;
  if (key == "openAtLogin") return SetOpenAtLogin(a, *on);
  if (key == "autoUpdate") {
    config::Config& cfg = *a.rt->cfg;
    const bool off_before = cfg.SelfUpdateOff();
    auto r = StoreAndSave(a, "preference autoUpdate", [&] { cfg.SetSelfUpdateOff(!*on); },
                          [&] { cfg.SetSelfUpdateOff(off_before); });
    if (!r && *on) CheckAfterAutomaticOn(a);
    return r;
  }
  if (key == "aiEditing") {
    auto r = SaveSwitch(a, "preference aiEditing", *on, &C::AIEditEnabled, &C::SetAIEditEnabled);
    if (!r && !*on) flows::CancelAIEdits(a);
    return r;
  }
  if (key == "aiReadApps") {
    auto r = SaveSwitch(a, "preference aiReadApps", *on, &C::AIReadAppsEnabled, &C::SetAIReadAppsEnabled);
    if (!r && !*on && a.questions) a.questions->StopAdvice();
    return r;
  }
  if (key == "pageApps") {
    auto r = SaveSwitch(a, "preference pageApps", *on, &C::PageAppsEnabled, &C::SetPageAppsEnabled);
    // Turned off: the services stop and the open app windows are asked to
    // close, on a task of their own (the pause waits for the slowest).
    if (!r && !*on) (void)a.tasks.Go("apps paused", [&a](const base::Context& stop) { installed::PausePageApps(a, stop); });
    // Turned on: the services that keep running start again (after a
    // pause that still waits on its windows).
    if (!r && *on) (void)a.tasks.Go("apps resumed", [&a](const base::Context&) { installed::ResumePageApps(a); });
    return r;
  }
  if (key == "agentSessions") {
    return SaveSwitch(a, "preference agentSessions", *on, &C::AgentSessionsEnabled, &C::SetAgentSessionsEnabled);
  }
  if (key == "offlineCopies") {
    // Turning copies off deletes them (and the warmer forgets what it
    // read); turning them on has the warmer read every file again.
    auto refused = SaveSwitch(a, "preference offlineCopies", *on, &C::OfflineCopies, &C::SetOfflineCopies);
    if (refused) return refused;
    if (*on) {
      mirror::ResetWarming(a);
      return std::nullopt;
    }
    if (mirror::ClearOffline(a)) return EffectRefusal(a, "failed");
    return std::nullopt;
  }
  return SaveSwitch(a, "preference programsRetiredNotice", *on, &C::ProgramsRetiredNoticeDismissed,
                    &C::SetProgramsRetiredNotice);
}

}  // namespace fernwick::host
