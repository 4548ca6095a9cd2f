#include "core/program/updating/update_facts.h"

#include <fmt/format.h>

#include "core/program/cli/version.h"
#include "core/shell/state/core_state.h"

namespace fernwick::host {

using hoststate::App;

namespace {

void PublishFacts(App& a) {
  if (a.rt && a.rt->core) a.rt->core->Changed();
}

bool AskLocked(hoststate::UpdateState& u) {
  if (!u.check_now) return false;
  (void)u.check_now->TrySend(true);  // a full queue already holds a request
  return true;
}

}  // namespace

void SetUpdateChecking(App& a, bool on) {
  {
    std::lock_guard lk(a.updates.mu);
    a.updates.checking = on;
    if (!on) a.updates.checked_at = std::chrono::system_clock::now();
  }
  PublishFacts(a);
}

void SetUpdateDownloading(App& a, const std::string& version) {
  bool announce;
  {
    std::lock_guard lk(a.updates.mu);
    a.updates.downloading = version;
    announce = a.updates.announce;
  }
  PublishFacts(a);
  if (announce) {
    AnnounceUpdate(a, std::string(hoststate::kUpdateAvailableTitle),
                   fmt::format(fmt::runtime(hoststate::kUpdateDownloadingText), version));
  }
}

void UpdateChecked(App& a, const std::string& found, const std::optional<std::string>& error) {
  std::string result = error ? "failed" : !found.empty() ? "found" : "latest";
  bool was_downloading, announce;
  {
    std::lock_guard lk(a.updates.mu);
    was_downloading = !a.updates.downloading.empty();
    a.updates.downloading.clear();
    a.updates.last_check = hoststate::UpdateCheckResult{std::chrono::system_clock::now(), result};
    announce = a.updates.announce;
    a.updates.announce = false;
  }
  PublishFacts(a);
  if (!announce) return;
  if (result == "failed") {
    AnnounceUpdate(a, std::string(hoststate::kCheckFailedTitle), std::string(hoststate::kCheckFailedText));
  } else if (result == "latest") {
    AnnounceUpdate(a, std::string(hoststate::kUpToDateTitle),
                   fmt::format(fmt::runtime(hoststate::kUpToDateText), client::kVersion));
  } else if (!was_downloading) {
    AnnounceUpdate(a, std::string(hoststate::kUpdateAvailableTitle),
                   fmt::format(fmt::runtime(hoststate::kUpdateAvailableText), found));
  }
}

void SetUpdateReady(App& a, const std::string& version, const std::string& url, std::function<void()> apply) {
  {
    std::lock_guard lk(a.updates.mu);
    a.updates.ready = version;
    a.updates.url = url;
    a.updates.apply = std::move(apply);
  }
  PublishFacts(a);
}

void AnnounceUpdate(App& a, const std::string& title, const std::string& text) {
  a.NoticeLater(title, text, "Could not show the update check's result");
}

void UpdateFacts(App& a, appcore::UpdateState& u) {
  std::string prepared;
  if (a.shell) {
    std::lock_guard lk(a.prepared_mu);
    prepared = a.update_prepared;
  }
  std::lock_guard lk(a.updates.mu);
  const hoststate::UpdateState& s = a.updates;
  u.checking = s.checking;
  u.downloading = s.downloading;
  if (s.last_check) u.last_check = appcore::UpdateCheck{s.last_check->at, s.last_check->result};
  if (s.checked_at.time_since_epoch().count() != 0) u.checked_at = s.checked_at;
  if (!prepared.empty()) {
    // The version the desktop app's updater prepared stands for the core's.
    u.ready = prepared;
    return;
  }
  if (!s.ready.empty()) {
    u.ready = s.ready;
    u.download_url = s.url;
    u.finishing = a.updating.load();
  }
}

bool AskForCheck(App& a) {
  std::lock_guard lk(a.updates.mu);
  return AskLocked(a.updates);
}

std::optional<std::string> CheckForUpdates(App& a) {
  std::lock_guard lk(a.updates.mu);
  if (!a.updates.ready.empty() || a.updates.checking) return std::nullopt;
  if (AskLocked(a.updates)) return std::nullopt;
  return "not-yet";
}

std::optional<std::string> StartUpdate(App& a, const std::function<void(const std::string&)>& open_url) {
  std::function<void()> apply;
  std::string url, prepared;
  {
    std::lock_guard lk(a.updates.mu);
    apply = a.updates.apply;
    url = a.updates.url;
  }
  if (a.shell) {
    std::lock_guard lk(a.prepared_mu);
    prepared = a.update_prepared;
  }
  if (!prepared.empty()) {
    shellapi::Notice n{.type = "restartToUpdate", .detail = prepared};
    if (!a.rt->notices.Deliver(n)) return "failed";
    return std::nullopt;
  }
  // Under the desktop app too: its update coordination asks the core to
  // restart into the update the core itself downloaded.
  if (apply) {
    apply();
    return std::nullopt;
  }
  if (!url.empty()) {
    open_url(url);
    return std::nullopt;
  }
  return "nothing-ready";
}

void CheckAfterAutomaticOn(App& a) {
  if (a.shell) return;
  std::lock_guard lk(a.updates.mu);
  if (!a.updates.ready.empty() || a.updates.checking) return;
  AskLocked(a.updates);
}

}  // namespace fernwick::host
