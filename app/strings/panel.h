// Texts of the menu-bar panel that need their arguments: conflicts, the
// rows of running work, the document rows and the sync line. Its static
// texts (strings::Panel::openDashboard, ...) are in the generated table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/model/host_state.h"
#include "app/strings/texts.h"

namespace fernwick::app::strings::Panel {

// "<folder>: 1 HTML file changed in both places", or the count of them.
std::string conflicts(std::string_view folder, int64_t count);
// "<document> wants to run a program"
std::string wantsProgram(std::string_view document);
// "Show <n> More in Settings"
std::string moreApps(int64_t n);
// "File moved or deleted · <n> versions kept", plural for every count.
std::string fileMissing(int64_t versions);
// "Asking <engine>…" (engine "AI" when empty), " · " and the duration when
// there is one; the same text as Apps::runningAIRow.
std::string panelRunningAIRow(std::string_view engine, std::string_view duration);
// "Background service", " · " and the duration when there is one.
std::string panelRunningServiceRow(std::string_view duration);
// "Writing a new HTML file…", " · " and the duration when there is one.
std::string runningNewAppRow(std::string_view duration);
std::string followedCodeChanged(std::string_view app);
// The place without a leading "~/", " · " and when it was opened.
std::string documentSubtitle(std::string_view place, std::string_view opened);
// "Syncing 3 files… · @ann" ("file" for exactly 1).
std::string syncing(int64_t files, std::string_view username);
// "Up to date · @ann"
std::string upToDate(std::string_view username);
// "Syncing paused"; syncing(...) while files move; else upToDate(...).
std::string syncLine(const model::SyncState& sync);
// "Can't reach Corvanta. <n> changes will sync when you're back online."
std::string offline(int64_t changes);
// "Fernwick <version> is ready"
std::string updateReady(std::string_view version);

}  // namespace fernwick::app::strings::Panel
