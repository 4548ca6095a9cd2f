#include "app/strings/sync.h"

#include "app/strings/pieces.h"

namespace fernwick::app::strings::Sync {

std::string account(std::string_view username) { return Cat({"@", username}); }

std::string connected(std::string_view keySuffix) { return Cat({"Connected \u00b7 sync key ending ", keySuffix}); }

std::string syncingFiles(int64_t count, std::string_view lastFinished) {
  std::string out = Cat({"Syncing ", Num(count), count == 1 ? " file" : " files", "\u2026"});
  if (!lastFinished.empty()) out += Cat({" \u00b7 last finished ", lastFinished});
  return out;
}

std::string upToDate(std::string_view lastFinished) {
  if (lastFinished.empty()) return "Up to date";
  return Cat({"Up to date \u00b7 last finished ", lastFinished});
}

std::string folderLine(std::string_view path, std::string_view state) { return Cat({path, " \u00b7 ", state}); }

std::string downloading(int64_t done, int64_t total) {
  return Cat({"downloading ", Num(done), " of ", Num(total)});
}

std::string review(int64_t count) { return Cat({"Review ", Num(count), " in dashboard"}); }

}  // namespace fernwick::app::strings::Sync
