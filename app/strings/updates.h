// Texts of software updates that need their arguments: versions, when the
// last check ran, and the release notes' address. Updates::whatsNewURL is
// in setting_texts.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/strings/setting_texts.h"
#include "app/strings/texts.h"

namespace fernwick::app::strings::Updates {

// "Fernwick <version>" (latest and current), "Fernwick <version> is ready".
std::string latest(std::string_view version);
std::string current(std::string_view version);
std::string ready(std::string_view version);
// "Fernwick <version> · Checked <checked>".
std::string latest(std::string_view version, std::string_view checked);
// "Fernwick <version> · Tried <tried>".
std::string checkFailedSub(std::string_view version, std::string_view tried);
// "You have <version> · checked <checked>".
std::string youHave(std::string_view version, std::string_view checked);
// "Up to date · checked <checked>".
std::string upToDate(std::string_view checked);
// "You have Fernwick <version>".
std::string checkingYouHave(std::string_view version);
// "You have <version> · Downloaded and ready to install".
std::string readySub(std::string_view version);
// "Downloading Fernwick <version>…".
std::string downloading(std::string_view version);
// "Fernwick <version> is the newest version."
std::string latestAlertBody(std::string_view version);
// Why this copy does not update itself: a test or development build, or
// one in a folder it cannot change.
std::string unavailableBuildSub(std::string_view version);
std::string unavailableMoveSub(std::string_view version);
// "Build 1: this would restart Fernwick into <version>."
std::string wouldRestart(std::string_view version);
// The changelog's address with the fragment "v" and the version, one
// leading "v" of the version dropped ("2.1.0" and "v2.1.0" link alike);
// none when that is not an address.
std::optional<std::string> whatsNewLink(std::string_view version);

}  // namespace fernwick::app::strings::Updates
