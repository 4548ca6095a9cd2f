// Every operation the desktop app asks of the core program, as one value
// (HostAction, 92 cases in a fixed order), and its wire form: the shell
// API's dotted action type with named arguments (WireActionRequest), and the
// request body the client posts with an id of its own.
//
// wire() is a pure table from case to request; it reads nothing but its
// argument and checks no payload (empty ids are sent as they are). Three
// cases never reach the core and have no wire form: connectSample,
// finishUpdate and restartHost. Optional switches ("confirmed", "force",
// "existing", "shared") are sent only when true.
//
// body() writes compact JSON with sorted keys at every level, so the body's
// own keys come as "args", "id", "type", and equal requests with equal ids
// give equal bytes; a request without arguments has no "args" key.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/model/offline_policy.h"
#include "app/model/screen_enums.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::hostwire {

// One action of the person. Cases with one unnamed payload hold it as
// `value`; the others name their payload as the fields below.
struct HostAction {
  struct setServed {
    std::string folderID;
    bool on = false;
    bool operator==(const setServed&) const = default;
  };
  struct setSynced {
    std::string folderID;
    bool on = false;
    bool operator==(const setSynced&) const = default;
  };
  struct setShared {
    std::string folderID;
    bool on = false;
    bool operator==(const setShared&) const = default;
  };
  struct stopTrusting {
    std::string folderID;
    bool confirmed = false;
    bool force = false;
    bool operator==(const stopTrusting&) const = default;
  };
  struct mergeIntoParent {
    std::string folderID;
    bool operator==(const mergeIntoParent&) const = default;
  };
  struct setSyncPaused {
    bool value = false;
    bool operator==(const setSyncPaused&) const = default;
  };
  struct setOpenAtLogin {
    bool value = false;
    bool operator==(const setOpenAtLogin&) const = default;
  };
  struct setAIEditing {
    bool value = false;
    bool operator==(const setAIEditing&) const = default;
  };
  struct setPageApps {
    bool value = false;
    bool operator==(const setPageApps&) const = default;
  };
  struct setAIReadApps {
    bool value = false;
    bool operator==(const setAIReadApps&) const = default;
  };
  struct setDangerApps {
    bool value = false;
    bool operator==(const setDangerApps&) const = default;
  };
  struct setOfflineCopies {
    bool value = false;
    bool operator==(const setOfflineCopies&) const = default;
  };
  struct setAgentSessions {
    bool value = false;
    bool operator==(const setAgentSessions&) const = default;
  };
  struct unlinkAgentFile {
    std::string id;
    bool operator==(const unlinkAgentFile&) const = default;
  };
  struct setOfflinePolicy {
    model::OfflinePolicy value;
    bool operator==(const setOfflinePolicy&) const = default;
  };
  struct setAppearance {
    model::Appearance value = model::Appearance::system;
    bool operator==(const setAppearance&) const = default;
  };
  struct setYourName {
    std::string value;
    bool operator==(const setYourName&) const = default;
  };
  struct removeProgramAccess {
    std::string programID;
    std::string document;
    bool operator==(const removeProgramAccess&) const = default;
  };
  struct removeAllProgramAccess {
    std::string programID;
    bool operator==(const removeAllProgramAccess&) const = default;
  };
  struct removeReadAccess {
    std::string id;
    bool operator==(const removeReadAccess&) const = default;
  };
  struct setUpTeamFolder {
    std::string folderID;
    std::string path;
    bool existing = false;
    bool confirmed = false;
    bool operator==(const setUpTeamFolder&) const = default;
  };
  struct resolveConflict {
    std::string id;
    std::string path;
    std::string keep;
    bool operator==(const resolveConflict&) const = default;
  };
  struct resolveRemoval {
    std::string id;
    std::string choice;
    bool operator==(const resolveRemoval&) const = default;
  };
  struct setUseName {
    bool value = false;
    bool operator==(const setUseName&) const = default;
  };
  struct setAutoUpdate {
    bool value = false;
    bool operator==(const setAutoUpdate&) const = default;
  };
  struct trustFolder {
    std::string name;
    std::string path;
    std::vector<std::string> acknowledged;
    bool operator==(const trustFolder&) const = default;
  };
  struct serveFolder {
    std::string path;
    std::string name;
    bool shared = false;
    bool operator==(const serveFolder&) const = default;
  };
  struct relinkFolder {
    std::string folderID;
    std::string path;
    std::vector<std::string> acknowledged;
    bool operator==(const relinkFolder&) const = default;
  };
  struct askProgramAgain {
    std::string programID;
    std::string documentID;
    bool operator==(const askProgramAgain&) const = default;
  };
  struct updatePrepared {
    std::string value;
    bool operator==(const updatePrepared&) const = default;
  };
  struct stopService {
    std::string id;
    bool operator==(const stopService&) const = default;
  };
  struct restartHeadlessService {
    std::string id;
    bool operator==(const restartHeadlessService&) const = default;
  };
  struct removeServiceGrant {
    std::string id;
    bool operator==(const removeServiceGrant&) const = default;
  };
  struct moveFromLocal {
    std::vector<std::string> folderIDs;
    bool operator==(const moveFromLocal&) const = default;
  };
  struct markSeen {
    std::vector<std::string> waitingIDs;
    bool operator==(const markSeen&) const = default;
  };
  struct openApp {
    std::string id;
    bool operator==(const openApp&) const = default;
  };
  struct revealApp {
    std::string id;
    bool operator==(const revealApp&) const = default;
  };
  struct revealAppFile {
    std::string id;
    bool operator==(const revealAppFile&) const = default;
  };
  struct renameApp {
    std::string id;
    std::string name;
    bool operator==(const renameApp&) const = default;
  };
  struct uninstallApp {
    std::string id;
    bool operator==(const uninstallApp&) const = default;
  };
  struct locateApp {
    std::string id;
    std::string path;
    bool operator==(const locateApp&) const = default;
  };
  struct removeFolder {
    std::string id;
    std::string root;
    bool operator==(const removeFolder&) const = default;
  };
  struct setAskAI {
    std::string id;
    bool on = false;
    bool operator==(const setAskAI&) const = default;
  };
  struct setAppShared {
    std::string id;
    bool on = false;
    bool operator==(const setAppShared&) const = default;
  };
  struct allowAsking {
    std::string id;
    std::string power;
    bool operator==(const allowAsking&) const = default;
  };
  struct revokeAll {
    std::string id;
    bool operator==(const revokeAll&) const = default;
  };
  struct revokePower {
    std::string id;
    std::string key;
    bool operator==(const revokePower&) const = default;
  };
  struct unfollow {
    std::string id;
    bool operator==(const unfollow&) const = default;
  };
  struct claimFile {
    std::string id;
    bool operator==(const claimFile&) const = default;
  };
  struct clearActivity {
    std::string id;
    bool operator==(const clearActivity&) const = default;
  };
  struct stopRun {
    std::string id;
    std::string run;
    bool operator==(const stopRun&) const = default;
  };
  struct revokePage {
    std::string id;
    bool operator==(const revokePage&) const = default;
  };
  struct newApp {
    std::string prompt;
    std::optional<std::string> folder;
    bool operator==(const newApp&) const = default;
  };
  struct installApp {
    std::string path;
    bool operator==(const installApp&) const = default;
  };
  struct openDocument {
    std::string id;
    bool operator==(const openDocument&) const = default;
  };
  struct revealDocument {
    std::string id;
    bool operator==(const revealDocument&) const = default;
  };
  struct forgetDocument {
    std::string id;
    bool operator==(const forgetDocument&) const = default;
  };
  struct exportDocument {
    std::string id;
    bool operator==(const exportDocument&) const = default;
  };
  struct recoverDocument {
    std::string id;
    std::string destination;
    bool operator==(const recoverDocument&) const = default;
  };
  struct openVersions {
    std::string id;
    bool operator==(const openVersions&) const = default;
  };
  struct openFile {
    std::string path;
    bool operator==(const openFile&) const = default;
  };
  struct openDashboard {
    std::string route;
    bool operator==(const openDashboard&) const = default;
  };
  struct openSettings {
    std::optional<model::SettingsPane> pane;
    bool operator==(const openSettings&) const = default;
  };
  struct revealFolder {
    std::string id;
    bool operator==(const revealFolder&) const = default;
  };
  struct copyAddress {
    std::string folderID;
    bool operator==(const copyAddress&) const = default;
  };
  struct answer {
    std::string requestID;
    int64_t revision = 0;
    std::string answer;
    std::string path;
    std::string text;
    bool operator==(const struct answer&) const = default;
  };
  struct showRequest {
    std::string requestID;
    bool operator==(const showRequest&) const = default;
  };
  struct connect {
    std::string username;
    std::string key;
    bool operator==(const connect&) const = default;
  };
  struct setPort {
    int64_t value = 0;
    bool confirmed = false;
    bool operator==(const setPort&) const = default;
  };
  struct setAIEditTool {
    std::string value;
    bool operator==(const setAIEditTool&) const = default;
  };
  struct setAIEditModel {
    std::string tool;
    std::string model;
    bool operator==(const setAIEditModel&) const = default;
  };
  struct setAIEditEffort {
    std::string tool;
    std::string effort;
    bool operator==(const setAIEditEffort&) const = default;
  };
  struct setAIEditCustom {
    std::string command;
    bool operator==(const setAIEditCustom&) const = default;
  };
  struct setHTMLOpenWith {
    bool value = false;
    bool operator==(const setHTMLOpenWith&) const = default;
  };
  struct quit {
    bool force = false;
    bool operator==(const quit&) const = default;
  };
  struct dismissProgramsRetiredNotice {
    bool operator==(const dismissProgramsRetiredNotice&) const = default;
  };
  struct unlinkAllAgentFiles {
    bool operator==(const unlinkAllAgentFiles&) const = default;
  };
  struct clearOfflineCopies {
    bool operator==(const clearOfflineCopies&) const = default;
  };
  struct connectSample {
    bool operator==(const connectSample&) const = default;
  };
  struct disconnect {
    bool operator==(const disconnect&) const = default;
  };
  struct startUpdate {
    bool operator==(const startUpdate&) const = default;
  };
  struct finishUpdate {
    bool operator==(const finishUpdate&) const = default;
  };
  struct restartHost {
    bool operator==(const restartHost&) const = default;
  };
  struct restartService {
    bool operator==(const restartService&) const = default;
  };
  struct quitLocal {
    bool operator==(const quitLocal&) const = default;
  };
  struct stopNewApp {
    bool operator==(const stopNewApp&) const = default;
  };
  struct openRecoveredChanges {
    bool operator==(const openRecoveredChanges&) const = default;
  };
  struct revealSyncLog {
    bool operator==(const revealSyncLog&) const = default;
  };
  struct revealLog {
    bool operator==(const revealLog&) const = default;
  };
  struct checkForUpdates {
    bool operator==(const checkForUpdates&) const = default;
  };
  struct makeDefaultFileType {
    bool operator==(const makeDefaultFileType&) const = default;
  };
  struct stopOpeningFiles {
    bool operator==(const stopOpeningFiles&) const = default;
  };
  using Case =
      std::variant<setServed, setSynced, setShared, stopTrusting, mergeIntoParent, setSyncPaused, setOpenAtLogin,
                   setAIEditing, setPageApps, setAIReadApps, setDangerApps, setOfflineCopies, setAgentSessions,
                   unlinkAgentFile, setOfflinePolicy, setAppearance, setYourName, removeProgramAccess,
                   removeAllProgramAccess, removeReadAccess, setUpTeamFolder, resolveConflict, resolveRemoval,
                   setUseName, setAutoUpdate, trustFolder, serveFolder, relinkFolder, askProgramAgain, updatePrepared,
                   stopService, restartHeadlessService, removeServiceGrant, moveFromLocal, markSeen, openApp, revealApp,
                   revealAppFile, renameApp, uninstallApp, locateApp, removeFolder, setAskAI, setAppShared, allowAsking,
                   revokeAll, revokePower, unfollow, claimFile, clearActivity, stopRun, revokePage, newApp, installApp,
                   openDocument, revealDocument, forgetDocument, exportDocument, recoverDocument, openVersions,
                   openFile, openDashboard, openSettings, revealFolder, copyAddress, answer, showRequest, connect,
                   setPort, setAIEditTool, setAIEditModel, setAIEditEffort, setAIEditCustom, setHTMLOpenWith, quit,
                   dismissProgramsRetiredNotice, unlinkAllAgentFiles, clearOfflineCopies, connectSample, disconnect,
                   startUpdate, finishUpdate, restartHost, restartService, quitLocal, stopNewApp, openRecoveredChanges,
                   revealSyncLog, revealLog, checkForUpdates, makeDefaultFileType, stopOpeningFiles>;

  Case value;

  // A case made into an action: HostAction{HostAction::setServed{...}}. The
  // case is moved in by a table compiled once in host_action_make.cc: made
  // here, each case would cost every unit that names it a chain of the
  // variant's templates as deep as the case's position.
  template <typename C>
    requires(!std::is_same_v<std::remove_cvref_t<C>, HostAction>)
  HostAction(C c) : HostAction(Placed{IndexOf<C>(static_cast<const Case*>(nullptr)), &c}) {
    static_assert(IndexOf<C>(static_cast<const Case*>(nullptr)) < std::variant_size_v<Case>,
                  "HostAction: not one of its cases");
  }
  HostAction() = default;
  // Copying, moving, ending and comparing run through a table of all the
  // cases; they are compiled once, in host_action_make.cc, _end.cc and
  // _value.cc, not in every unit that passes an action on.
  HostAction(const HostAction&);
  HostAction(HostAction&&) noexcept;
  HostAction& operator=(const HostAction&);
  HostAction& operator=(HostAction&&) noexcept;
  ~HostAction();

  // The case's position in declared order (0 to 91).
  size_t tag() const { return value.index(); }

  bool operator==(const HostAction& other) const;

 private:
  // The position of C among the cases (their count when it is none).
  template <typename C, typename... T>
  static consteval size_t IndexOf(const std::variant<T...>*) {
    size_t i = 0;
    (void)((std::is_same_v<C, T> || (++i, false)) || ...);
    return i;
  }
  // The case at c, of position index, to be moved into value.
  struct Placed {
    size_t index;
    void* c;
  };
  explicit HostAction(Placed placed);
};

// One argument value of a request.
struct WireValue {
  using Case = std::variant<std::string, bool, int64_t, std::vector<std::string>, model::OfflinePolicy>;
  Case value;

  static WireValue string(std::string s) { return {Case(std::in_place_index<0>, std::move(s))}; }
  static WireValue boolean(bool b) { return {Case(std::in_place_index<1>, b)}; }
  static WireValue integer(int64_t n) { return {Case(std::in_place_index<2>, n)}; }
  static WireValue strings(std::vector<std::string> l) { return {Case(std::in_place_index<3>, std::move(l))}; }
  static WireValue offlinePolicy(model::OfflinePolicy p) { return {Case(std::in_place_index<4>, std::move(p))}; }

  // The value as one bare JSON value (a policy as its own seven-key object).
  json::Value ToJSON() const;

  bool operator==(const WireValue&) const = default;
};

// An action as the shell API names it.
struct WireActionRequest {
  std::string type;                       // "folder.setSynced", ...
  std::map<std::string, WireValue> args;  // may be empty

  bool operator==(const WireActionRequest&) const = default;
};

// The wire form of action, or nothing for connectSample, finishUpdate and
// restartHost.
std::optional<WireActionRequest> wire(const HostAction& action);

// The request body {"args":...,"id":id,"type":...} as compact UTF-8 JSON
// with sorted keys; an error starting "hostwire: " when it cannot be
// written.
base::Result<std::string> body(std::string_view id, const WireActionRequest& request);

}  // namespace fernwick::app::hostwire
