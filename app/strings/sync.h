// Texts of the Sync pane that need their arguments: the account, the key,
// what is syncing and each account folder's line. Sync::step1Body is in
// setting_texts.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/strings/setting_texts.h"
#include "app/strings/texts.h"

namespace fernwick::app::strings::Sync {

// "@<username>".
std::string account(std::string_view username);
// "Connected · sync key ending <keySuffix>".
std::string connected(std::string_view keySuffix);
// "Syncing 1 file…" or "Syncing <count> files…", then " · last finished
// <lastFinished>" when that is not empty.
std::string syncingFiles(int64_t count, std::string_view lastFinished);
// "Up to date", with " · last finished <lastFinished>" when that is not
// empty.
std::string upToDate(std::string_view lastFinished);
// "<path> · <state>".
std::string folderLine(std::string_view path, std::string_view state);
// "downloading <done> of <total>".
std::string downloading(int64_t done, int64_t total);
// "Review <count> in dashboard".
std::string review(int64_t count);

}  // namespace fernwick::app::strings::Sync
