#include "app/strings/updates.h"

#include "app/strings/address.h"
#include "app/strings/pieces.h"

namespace fernwick::app::strings::Updates {

std::string latest(std::string_view version) { return Cat({"Fernwick ", version}); }

std::string current(std::string_view version) { return Cat({"Fernwick ", version}); }

std::string ready(std::string_view version) { return Cat({"Fernwick ", version, " is ready"}); }

std::string latest(std::string_view version, std::string_view checked) {
  return Cat({"Fernwick ", version, " \u00b7 Checked ", checked});
}

std::string checkFailedSub(std::string_view version, std::string_view tried) {
  return Cat({"Fernwick ", version, " \u00b7 Tried ", tried});
}

std::string youHave(std::string_view version, std::string_view checked) {
  return Cat({"You have ", version, " \u00b7 checked ", checked});
}

std::string upToDate(std::string_view checked) { return Cat({"Up to date \u00b7 checked ", checked}); }

std::string checkingYouHave(std::string_view version) { return Cat({"You have Fernwick ", version}); }

std::string readySub(std::string_view version) {
  return Cat({"You have ", version, " \u00b7 Downloaded and ready to install"});
}

std::string downloading(std::string_view version) { return Cat({"Downloading Fernwick ", version, "\u2026"}); }

std::string latestAlertBody(std::string_view version) {
  return Cat({"Fernwick ", version, " is the newest version."});
}

std::string unavailableBuildSub(std::string_view version) {
  return Cat({"Fernwick ", version, " \u00b7 Test and development builds don't auto-update"});
}

std::string unavailableMoveSub(std::string_view version) {
  return Cat({"Fernwick ", version, " \u00b7 Move Fernwick to a folder you own to enable updates"});
}

std::string wouldRestart(std::string_view version) {
  return Cat({"Build 1: this would restart Fernwick into ", version, "."});
}

std::optional<std::string> whatsNewLink(std::string_view version) {
  if (version.starts_with('v')) version.remove_prefix(1);
  std::string out = Cat({whatsNewURL, "#v", version});
  if (!IsAddress(out)) return std::nullopt;
  return out;
}

}  // namespace fernwick::app::strings::Updates
