// The static texts made from names the build gives (build_names.h) rather
// than lines of the data file: the dashboard's address, the web sites and
// the sync key prefix. kSettingTexts places each one in the table after
// the data file entry it follows; AllStaticTexts is the whole table.
#pragma once

#include <string_view>
#include <vector>

#include "app/strings/build_names.h"
#include "app/strings/texts.h"

namespace fernwick::app::strings {

// The product web site and the hosted service's, "https://" and a host name.
inline constexpr std::string_view kProductSite = FW_APP_PRODUCT_SITE;
inline constexpr std::string_view kHostedSite = FW_APP_HOSTED_SITE;
// The dashboard's loopback host name; served folders are named under it.
inline constexpr std::string_view kDashboardHost = FW_APP_DASHBOARD_HOST;
// The five characters every sync key of the hosted service begins with.
inline constexpr std::string_view kSyncKeyPrefix = FW_APP_SYNC_KEY_PREFIX;

namespace General {
inline constexpr std::string_view dashboardAddress = FW_APP_DASHBOARD_HOST ":1212";
}  // namespace General

namespace Advanced {
inline constexpr std::string_view portSub =
    "The number at the end of every local web address on this computer, such as " FW_APP_DASHBOARD_HOST ":1212.";
}  // namespace Advanced

namespace Updates {
inline constexpr std::string_view whatsNewURL = FW_APP_PRODUCT_SITE "/changelog";
}  // namespace Updates

namespace Sync {
inline constexpr std::string_view step1Body =
    "Paste your username and " FW_APP_SYNC_KEY_PREFIX " key from your dashboard.";
}  // namespace Sync

namespace Connect {
inline constexpr std::string_view signUpURL = FW_APP_HOSTED_SITE;
inline constexpr std::string_view keyPlaceholder = FW_APP_SYNC_KEY_PREFIX "\u2026";
inline constexpr std::string_view keyPageURL = FW_APP_HOSTED_SITE "/dashboard";
}  // namespace Connect

namespace Preview::Gallery {
inline constexpr std::string_view switchSubtitle = "Reachable at notes." FW_APP_DASHBOARD_HOST ":1212";
}  // namespace Preview::Gallery

// One such text, named as the data file names its entries, with the name of
// the entry it follows.
struct SettingText {
  std::string_view name;
  std::string_view after;
  std::string_view text;
};

inline constexpr SettingText kSettingTexts[] = {
    {"General.dashboardAddress", "General.dashboard", General::dashboardAddress},
    {"Advanced.portSub", "Advanced.port", Advanced::portSub},
    {"Updates.whatsNewURL", "Updates.wouldCheck", Updates::whatsNewURL},
    {"Sync.step1Body", "Sync.step1Title", Sync::step1Body},
    {"Connect.signUpURL", "Connect.signUpLink", Connect::signUpURL},
    {"Connect.keyPlaceholder", "Connect.syncKey", Connect::keyPlaceholder},
    {"Connect.keyPageURL", "Connect.wouldOpenKeys", Connect::keyPageURL},
    {"Preview.Gallery.switchSubtitle", "Preview.Gallery.switchTitle", Preview::Gallery::switchSubtitle},
};

// Every static text in declaration order: the data file's entries
// (kAllTexts) with these in their places.
std::vector<TextEntry> AllStaticTexts();

}  // namespace fernwick::app::strings
