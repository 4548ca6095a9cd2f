#include "app/strings/panel.h"

#include "app/strings/apps.h"
#include "app/strings/pieces.h"

namespace fernwick::app::strings::Panel {

std::string conflicts(std::string_view folder, int64_t count) {
  if (count == 1) return Cat({folder, ": 1 HTML file changed in both places"});
  return Cat({folder, ": ", Num(count), " HTML files changed in both places"});
}

std::string wantsProgram(std::string_view document) { return Cat({document, " wants to run a program"}); }

std::string moreApps(int64_t n) { return Cat({"Show ", Num(n), " More in Settings"}); }

std::string fileMissing(int64_t versions) {
  return Cat({"File moved or deleted \u00b7 ", Num(versions), " versions kept"});
}

std::string panelRunningAIRow(std::string_view engine, std::string_view duration) {
  return Apps::runningAIRow(engine, duration);
}

std::string panelRunningServiceRow(std::string_view duration) { return Apps::runningServiceRow(duration); }

std::string runningNewAppRow(std::string_view duration) {
  if (duration.empty()) return "Writing a new HTML file\u2026";
  return Cat({"Writing a new HTML file\u2026 \u00b7 ", duration});
}

std::string followedCodeChanged(std::string_view app) {
  return Cat({app, "'s code changed; full access still follows it"});
}

std::string documentSubtitle(std::string_view place, std::string_view opened) {
  if (place.starts_with("~/")) place.remove_prefix(2);
  return Cat({place, " \u00b7 ", opened});
}

std::string syncing(int64_t files, std::string_view username) {
  return Cat({"Syncing ", Num(files), files == 1 ? " file" : " files", "\u2026 \u00b7 @", username});
}

std::string upToDate(std::string_view username) { return Cat({"Up to date \u00b7 @", username}); }

std::string syncLine(const model::SyncState& sync) {
  if (sync.paused) return std::string(syncPaused);
  if (sync.syncingFiles > 0) return syncing(sync.syncingFiles, sync.username);
  return upToDate(sync.username);
}

std::string offline(int64_t changes) {
  return Cat({"Can't reach Corvanta. ", Num(changes), " changes will sync when you're back online."});
}

std::string updateReady(std::string_view version) { return Cat({"Fernwick ", version, " is ready"}); }

}  // namespace fernwick::app::strings::Panel
