// The action type names controls pass to the app model's can(): each is
// exactly the wire type under which the core receives the action, so a
// control's check and the action it sends name the same thing. A type the
// core's permission map lacks counts as allowed.
#pragma once

#include <array>
#include <string_view>

namespace fernwick::app::controls::HostActionType {

inline constexpr std::string_view appOpenRecoveredChanges = "app.openRecoveredChanges";
inline constexpr std::string_view appRevealLog = "app.revealLog";
inline constexpr std::string_view appOpen = "app.open";
inline constexpr std::string_view appReveal = "app.reveal";
inline constexpr std::string_view appRevealFile = "app.revealFile";
inline constexpr std::string_view appRename = "app.rename";
inline constexpr std::string_view appUninstall = "app.uninstall";
inline constexpr std::string_view appLocate = "app.locate";
inline constexpr std::string_view appRemoveFolder = "app.removeFolder";
inline constexpr std::string_view appSetAskAI = "app.setAskAI";
inline constexpr std::string_view appSetShared = "app.setShared";
inline constexpr std::string_view appsSetDanger = "apps.setDanger";
inline constexpr std::string_view appAllowAsking = "app.allowAsking";
inline constexpr std::string_view appRevokeAll = "app.revokeAll";
inline constexpr std::string_view appRevokePower = "app.revokePower";
inline constexpr std::string_view appUnfollow = "app.unfollow";
inline constexpr std::string_view appClaimFile = "app.claimFile";
inline constexpr std::string_view appClearActivity = "app.clearActivity";
inline constexpr std::string_view appStop = "app.stop";
inline constexpr std::string_view appNew = "app.new";
inline constexpr std::string_view appNewStop = "app.newStop";
inline constexpr std::string_view appInstall = "app.install";
inline constexpr std::string_view pageRevoke = "page.revoke";
inline constexpr std::string_view setPort = "host.setPort";
inline constexpr std::string_view relinkFolder = "folder.relink";
inline constexpr std::string_view setSynced = "folder.setSynced";
inline constexpr std::string_view setShared = "folder.setShared";
inline constexpr std::string_view merge = "folder.merge";
inline constexpr std::string_view reveal = "folder.reveal";
inline constexpr std::string_view documentOpen = "document.open";
inline constexpr std::string_view documentReveal = "document.reveal";
inline constexpr std::string_view documentForget = "document.forget";
inline constexpr std::string_view documentExport = "document.export";
inline constexpr std::string_view documentRecover = "document.recover";
inline constexpr std::string_view documentVersions = "document.versions";
inline constexpr std::string_view updateStart = "update.start";
inline constexpr std::string_view syncSetPaused = "sync.setPaused";
inline constexpr std::string_view syncRevealLog = "sync.revealLog";
inline constexpr std::string_view conflictResolve = "conflict.resolve";
inline constexpr std::string_view folderResolveRemoval = "folder.resolveRemoval";
inline constexpr std::string_view requestAnswer = "request.answer";
inline constexpr std::string_view programRemoveAccess = "program.removeAccess";
inline constexpr std::string_view programRemoveAllAccess = "program.removeAllAccess";
inline constexpr std::string_view readAccessRemove = "readAccess.remove";
inline constexpr std::string_view programAskAgain = "program.askAgain";
inline constexpr std::string_view syncConnect = "sync.connect";
inline constexpr std::string_view syncDisconnect = "sync.disconnect";
inline constexpr std::string_view serviceRestart = "service.restart";
inline constexpr std::string_view appStopService = "app.stopService";
inline constexpr std::string_view appRestartService = "app.restartService";
inline constexpr std::string_view serviceGrantRemove = "serviceGrant.remove";
inline constexpr std::string_view prefsSet = "prefs.set";
inline constexpr std::string_view offlineClear = "offline.clear";
inline constexpr std::string_view agentUnlink = "agent.unlink";
inline constexpr std::string_view agentUnlinkAll = "agent.unlinkAll";

// Every name above, in declared order.
inline constexpr std::array<std::string_view, 55> all = {
    appOpenRecoveredChanges, appRevealLog, appOpen, appReveal, appRevealFile, appRename, appUninstall,
    appLocate, appRemoveFolder, appSetAskAI, appSetShared, appsSetDanger, appAllowAsking, appRevokeAll,
    appRevokePower, appUnfollow, appClaimFile, appClearActivity, appStop, appNew, appNewStop, appInstall,
    pageRevoke, setPort, relinkFolder, setSynced, setShared, merge, reveal, documentOpen, documentReveal,
    documentForget, documentExport, documentRecover, documentVersions, updateStart, syncSetPaused, syncRevealLog,
    conflictResolve, folderResolveRemoval, requestAnswer, programRemoveAccess, programRemoveAllAccess,
    readAccessRemove, programAskAgain, syncConnect, syncDisconnect, serviceRestart, appStopService,
    appRestartService, serviceGrantRemove, prefsSet, offlineClear, agentUnlink, agentUnlinkAll};

}  // namespace fernwick::app::controls::HostActionType
