#include "app/hostwire/case_name.h"

#include <array>
#include <variant>

namespace fernwick::app::hostwire {
namespace {

// In the order of HostAction::Case.
constexpr std::array<std::string_view, 92> kNames = {
    "setServed", "setSynced", "setShared", "stopTrusting", "mergeIntoParent", "setSyncPaused", "setOpenAtLogin",
    "setAIEditing", "setPageApps", "setAIReadApps", "setDangerApps", "setOfflineCopies", "setAgentSessions",
    "unlinkAgentFile", "setOfflinePolicy", "setAppearance", "setYourName", "removeProgramAccess",
    "removeAllProgramAccess", "removeReadAccess", "setUpTeamFolder", "resolveConflict", "resolveRemoval",
    "setUseName", "setAutoUpdate", "trustFolder", "serveFolder", "relinkFolder", "askProgramAgain", "updatePrepared",
    "stopService", "restartHeadlessService", "removeServiceGrant", "moveFromLocal", "markSeen", "openApp",
    "revealApp", "revealAppFile", "renameApp", "uninstallApp", "locateApp", "removeFolder", "setAskAI",
    "setAppShared", "allowAsking", "revokeAll", "revokePower", "unfollow", "claimFile", "clearActivity", "stopRun",
    "revokePage", "newApp", "installApp", "openDocument", "revealDocument", "forgetDocument", "exportDocument",
    "recoverDocument", "openVersions", "openFile", "openDashboard", "openSettings", "revealFolder", "copyAddress",
    "answer", "showRequest", "connect", "setPort", "setAIEditTool", "setAIEditModel", "setAIEditEffort",
    "setAIEditCustom", "setHTMLOpenWith", "quit", "dismissProgramsRetiredNotice", "unlinkAllAgentFiles",
    "clearOfflineCopies", "connectSample", "disconnect", "startUpdate", "finishUpdate", "restartHost",
    "restartService", "quitLocal", "stopNewApp", "openRecoveredChanges", "revealSyncLog", "revealLog",
    "checkForUpdates", "makeDefaultFileType", "stopOpeningFiles"};
static_assert(kNames.size() == std::variant_size_v<HostAction::Case>);

}  // namespace

std::string_view caseName(const HostAction& action) { return kNames[action.tag()]; }

}  // namespace fernwick::app::hostwire
