// Simple settings, the apps switch, listen and former ports, opening files
// and offline-copy settings.
#include <algorithm>

#include "core/system/config/config.h"

namespace fernwick::config {

namespace {

constexpr size_t kMaxFormerPorts = 4;
constexpr int64_t kMinOfflineLimitMB = 50;

}  // namespace

bool Config::StartOnLoginEnabled() {
  std::lock_guard lock(mu_);
  return rec_.StartOnLogin;
}

void Config::SetStartOnLogin(bool on) {
  std::lock_guard lock(mu_);
  rec_.StartOnLogin = on;
}

int64_t Config::Port() {
  std::lock_guard lock(mu_);
  return rec_.ListenPort;
}

void Config::SetPort(int64_t port) {
  std::lock_guard lock(mu_);
  rec_.ListenPort = port;
}

bool Config::SelfUpdateOff() {
  std::lock_guard lock(mu_);
  return rec_.Updates == "off";
}

void Config::SetSelfUpdateOff(bool off) {
  std::lock_guard lock(mu_);
  rec_.Updates = off ? "off" : "";
}

AIEditSettings& Config::AIEditLocked() {
  if (!rec_.AIEdit) rec_.AIEdit.emplace();
  return *rec_.AIEdit;
}

bool Config::AIEditEnabled() {
  std::lock_guard lock(mu_);
  return !rec_.AIEdit || rec_.AIEdit->Enabled.value_or(true);
}

void Config::SetAIEditEnabled(bool on) {
  std::lock_guard lock(mu_);
  AIEditLocked().Enabled = on;
}

bool Config::AgentSessionsEnabled() {
  std::lock_guard lock(mu_);
  return !rec_.AIEdit || rec_.AIEdit->AgentSessions.value_or(true);
}

void Config::SetAgentSessionsEnabled(bool on) {
  std::lock_guard lock(mu_);
  AIEditLocked().AgentSessions = on;
}

bool Config::PageAppsEnabled() {
  std::lock_guard lock(mu_);
  return rec_.PageApps.value_or(true);
}

void Config::SetPageAppsEnabled(bool on) {
  std::lock_guard lock(mu_);
  rec_.PageApps = on;
}

bool Config::ResetAppsSwitchOnce() {
  std::lock_guard lock(mu_);
  if (rec_.AppsSwitchReset) return false;
  rec_.AppsSwitchReset = true;
  if (rec_.PageApps.value_or(true)) return false;
  rec_.PageApps.reset();
  return true;
}

bool Config::DangerAppsOn() {
  std::lock_guard lock(mu_);
  return rec_.DangerApps;
}

void Config::SetDangerApps(bool on) {
  std::lock_guard lock(mu_);
  rec_.DangerApps = on;
}

bool Config::AIReadAppsEnabled() {
  std::lock_guard lock(mu_);
  return rec_.AIReadApps;
}

void Config::SetAIReadAppsEnabled(bool on) {
  std::lock_guard lock(mu_);
  rec_.AIReadApps = on;
}

bool Config::ProgramsRetiredNoticeDismissed() {
  std::lock_guard lock(mu_);
  return rec_.ProgramsRetiredNotice;
}

void Config::SetProgramsRetiredNotice(bool on) {
  std::lock_guard lock(mu_);
  rec_.ProgramsRetiredNotice = on;
}

bool Config::RetiredProgramUsed() {
  std::lock_guard lock(mu_);
  return rec_.ProgramsRetiredUsed;
}

void Config::SetRetiredProgramUsed() {
  std::lock_guard lock(mu_);
  rec_.ProgramsRetiredUsed = true;
}

std::string Config::Appearance() {
  std::lock_guard lock(mu_);
  return rec_.AppearanceSetting.empty() ? "system" : rec_.AppearanceSetting;
}

void Config::SetAppearance(const std::string& appearance) {
  std::lock_guard lock(mu_);
  rec_.AppearanceSetting = appearance;
}

bool Config::PlaygroundSeededDone() {
  std::lock_guard lock(mu_);
  return rec_.PlaygroundSeeded;
}

void Config::SetPlaygroundSeeded(bool on) {
  std::lock_guard lock(mu_);
  rec_.PlaygroundSeeded = on;
}

std::pair<std::string, std::optional<std::map<std::string, std::optional<std::vector<std::string>>>>>
Config::AIEditEngines() {
  std::lock_guard lock(mu_);
  if (!rec_.AIEdit) return {"", std::nullopt};
  return {rec_.AIEdit->Default, rec_.AIEdit->Engines};
}

// ---- Listen port and former ports ----

void Config::MovePort(int64_t port) {
  std::lock_guard lock(mu_);
  const int64_t current = rec_.ListenPort;
  std::vector<int64_t> former;
  if (rec_.FormerPorts) {
    for (int64_t p : *rec_.FormerPorts) {
      if (p != port && p != current) former.push_back(p);
    }
  }
  if (current != 0 && current != port) former.push_back(current);
  if (former.size() > kMaxFormerPorts) former.erase(former.begin(), former.end() - kMaxFormerPorts);
  rec_.FormerPorts = std::move(former);
  rec_.ListenPort = port;
}

void Config::RestorePort(int64_t port, std::optional<std::vector<int64_t>> former) {
  std::lock_guard lock(mu_);
  rec_.ListenPort = port;
  rec_.FormerPorts = std::move(former);
}

std::optional<std::vector<int64_t>> Config::FormerPortList() {
  std::lock_guard lock(mu_);
  return rec_.FormerPorts;
}

void Config::ForgetFormerPort(int64_t port) {
  std::lock_guard lock(mu_);
  if (rec_.FormerPorts) std::erase(*rec_.FormerPorts, port);
}

// ---- Opening files ----

void Config::SetStopOpeningFiles(bool on) {
  std::lock_guard lock(mu_);
  rec_.StopOpeningFiles = on;
}

bool Config::StoppedOpeningFiles() {
  std::lock_guard lock(mu_);
  return rec_.StopOpeningFiles;
}

void Config::SetHTMLOpenWith(bool on) {
  std::lock_guard lock(mu_);
  rec_.HTMLOpenWithOff = !on;
}

bool Config::HTMLOpenWith() {
  std::lock_guard lock(mu_);
  return !rec_.HTMLOpenWithOff;
}

// ---- Offline copies ----

void Config::SetOfflineCopies(bool on) {
  std::lock_guard lock(mu_);
  rec_.OfflineCopiesOff = !on;
}

bool Config::OfflineCopies() {
  std::lock_guard lock(mu_);
  return !rec_.OfflineCopiesOff;
}

namespace {
std::string SpaceOf(const std::string& stored) {
  return stored == "500mb" || stored == "2gb" || stored == "10gb" ? stored : "500mb";
}
}  // namespace

std::string Config::OfflineSpace() {
  std::lock_guard lock(mu_);
  return SpaceOf(rec_.OfflineSpaceSetting);
}

config::OfflineSettings Config::OfflineSettings() {
  std::lock_guard lock(mu_);
  config::OfflineSettings s;
  s.Mode = rec_.OfflineMode == "full" ? "full" : "default";
  s.Space = SpaceOf(rec_.OfflineSpaceSetting);
  s.Limited = rec_.OfflineLimited;
  s.Images = !rec_.OfflineNoImages;
  s.Video = !rec_.OfflineNoVideo;
  s.Audio = !rec_.OfflineNoAudio;
  s.LimitMB = rec_.OfflineLimitMB < kMinOfflineLimitMB ? 0 : rec_.OfflineLimitMB;
  return s;
}

void Config::SetOfflineSettings(const config::OfflineSettings& s) {
  std::lock_guard lock(mu_);
  rec_.OfflineMode = s.Mode == "full" ? "full" : "";
  rec_.OfflineSpaceSetting = s.Space == "2gb" || s.Space == "10gb" ? s.Space : "";
  rec_.OfflineLimited = s.Limited;
  rec_.OfflineNoImages = !s.Images;
  rec_.OfflineNoVideo = !s.Video;
  rec_.OfflineNoAudio = !s.Audio;
  rec_.OfflineLimitMB = s.LimitMB >= kMinOfflineLimitMB ? s.LimitMB : 0;
}

}  // namespace fernwick::config
