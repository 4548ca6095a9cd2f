#include "app/controls/folder_controls.h"

#include <gtest/gtest.h>

#include <set>

#include "app/controls/action_types.h"

namespace fernwick::app::controls {
namespace {

using A = hostwire::HostAction;
using FolderControls::Pending;

model::Folder Served(bool served, std::optional<model::FolderCan> can, std::string reason = "") {
  model::Folder f;
  f.id = "f1";
  f.path = "~/Sites/blog";
  f.served = served;
  f.can = can;
  if (!reason.empty() || can) f.why.serve = model::HostReason{"busy", reason};
  return f;
}

TEST(FolderControls, ServedFollowsThePendingWishJudgedByTheFolder) {
  const model::FolderCan serveOnly{.serve = true};
  const model::FolderCan stopOnly{.stopServing = true};
  struct Case {
    const char* what;
    model::Folder folder;
    Pending pending;
    FolderToggle want;
  };
  const Case cases[] = {
      {"no limits", Served(false, std::nullopt), std::nullopt, {false, true, std::nullopt}},
      {"served, may not stop", Served(true, serveOnly, "Close the editor first."), std::nullopt,
       {true, false, "Close the editor first."}},
      {"served, may not stop, empty reason", Served(true, serveOnly), std::nullopt, {true, false, std::nullopt}},
      // Pending off on a served folder: shows off, judged as served.
      {"pending off, may stop", Served(true, stopOnly), A{A::setServed{"f1", false}}, {false, true, std::nullopt}},
      {"pending on, may not serve", Served(false, stopOnly, "No."), A{A::setServed{"f1", true}},
       {true, false, "No."}},
      {"pending of another kind", Served(true, std::nullopt), A{A::setShared{"f1", false}},
       {true, true, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(FolderControls::served(c.folder, c.pending), c.want) << c.what;
}

TEST(FolderControls, SyncedTrustedSharedAndMerge) {
  model::Folder plain;
  plain.id = "f1";
  plain.synced = true;
  plain.onThisMac = true;
  for (bool hostCan : {true, false}) {
    EXPECT_EQ(FolderControls::synced(plain, std::nullopt, hostCan), (FolderToggle{true, hostCan, std::nullopt}));
    EXPECT_EQ(FolderControls::showsMerge(plain, hostCan), hostCan);
  }
  EXPECT_EQ(FolderControls::trusted(plain), (FolderToggle{true, true, std::nullopt}));

  model::Folder limited = plain;
  limited.can = model::FolderCan{.sync = true, .merge = false};
  limited.why.sync = model::HostReason{"team", "Team folders keep syncing."};
  limited.why.stopTrusting = model::HostReason{"team", ""};
  // Off pending on a synced folder: shows off, judged by stopSyncing.
  EXPECT_EQ(FolderControls::synced(limited, A{A::setSynced{"f1", false}}, true),
            (FolderToggle{false, false, "Team folders keep syncing."}));
  limited.can->stopSyncing = true;
  EXPECT_EQ(FolderControls::synced(limited, A{A::setSynced{"f1", false}}, true), (FolderToggle{false, true, std::nullopt}));
  EXPECT_EQ(FolderControls::trusted(limited), (FolderToggle{true, false, std::nullopt}));
  EXPECT_FALSE(FolderControls::showsMerge(limited, true));

  const model::FolderShared record{"Team Drive", true};
  EXPECT_FALSE(FolderControls::shared(std::nullopt, std::nullopt, true));
  EXPECT_EQ(FolderControls::shared(record, std::nullopt, false), (FolderToggle{true, false, std::nullopt}));
  EXPECT_EQ(FolderControls::shared(record, A{A::setShared{"f1", false}}, true), (FolderToggle{false, true, std::nullopt}));
  EXPECT_EQ(FolderControls::shared(record, A{A::setAppShared{"a1", false}}, true),
            (FolderToggle{false, true, std::nullopt}));
  EXPECT_EQ(FolderControls::shared(record, A{A::setServed{"f1", false}}, true), (FolderToggle{true, true, std::nullopt}));
}

TEST(FolderControls, RelinkStopTrustingAndTheSharedQuestion) {
  model::HostSnapshot s;
  EXPECT_TRUE(FolderControls::canRelink(s));
  s.host.can = {{"folder.relink", false}};
  EXPECT_FALSE(FolderControls::canRelink(s));

  model::Folder f;
  f.served = true;
  EXPECT_EQ(FolderControls::stopTrustingDecision(f), StopTrustingDecision::immediate);
  f.synced = true;
  EXPECT_EQ(FolderControls::stopTrustingDecision(f), StopTrustingDecision::confirmSync);

  EXPECT_FALSE(FolderControls::questionBeforeShared(true, "~/Sites/blog", "Team Drive"));
  EXPECT_EQ(FolderControls::questionBeforeShared(false, "~/Sites/blog", "Team Drive"),
            (SharedOffQuestion{"Stop asking before new code runs in this folder?",
                               "~/Sites/blog\n\nApps here will run code that arrives through Team Drive without "
                               "asking you first.",
                               "Stop asking"}));
}

// Each name is its type with the dot removed and the next letter capitalised,
// but for the six that name the folder switches and a few folder actions.
TEST(HostActionType, NamesAreTheWireTypes) {
  const std::set<std::string_view> distinct(HostActionType::all.begin(), HostActionType::all.end());
  EXPECT_EQ(distinct.size(), HostActionType::all.size());
  EXPECT_EQ(HostActionType::all.front(), "app.openRecoveredChanges");
  EXPECT_EQ(HostActionType::all.back(), "agent.unlinkAll");
  const std::pair<std::string_view, std::string_view> named[] = {
      {HostActionType::setPort, "host.setPort"},       {HostActionType::relinkFolder, "folder.relink"},
      {HostActionType::setSynced, "folder.setSynced"}, {HostActionType::setShared, "folder.setShared"},
      {HostActionType::merge, "folder.merge"},         {HostActionType::reveal, "folder.reveal"},
      {HostActionType::appsSetDanger, "apps.setDanger"}, {HostActionType::readAccessRemove, "readAccess.remove"},
      {HostActionType::pageRevoke, "page.revoke"},     {HostActionType::prefsSet, "prefs.set"},
  };
  for (const auto& [name, type] : named) EXPECT_EQ(name, type);
  // Every wire type that a control checks is the wire type of its action.
  const std::pair<hostwire::HostAction, std::string_view> sent[] = {
      {A{A::setSynced{"f", true}}, HostActionType::setSynced},
      {A{A::setShared{"f", true}}, HostActionType::setShared},
      {A{A::setAppShared{"a", true}}, HostActionType::appSetShared},
      {A{A::mergeIntoParent{"f"}}, HostActionType::merge},
      {A{A::relinkFolder{"f", "~/x", {}}}, HostActionType::relinkFolder},
      {A{A::setPort{1300, false}}, HostActionType::setPort},
      {A{A::revokePage{"a"}}, HostActionType::pageRevoke},
      {A{A::setDangerApps{true}}, HostActionType::appsSetDanger},
      {A{A::recoverDocument{"d", "~/x"}}, HostActionType::documentRecover},
      {A{A::openVersions{"d"}}, HostActionType::documentVersions},
      {A{A::unlinkAllAgentFiles{}}, HostActionType::agentUnlinkAll},
      {A{A::clearOfflineCopies{}}, HostActionType::offlineClear},
      {A{A::setYourName{"Ann"}}, HostActionType::prefsSet},
  };
  for (const auto& [action, type] : sent) EXPECT_EQ(hostwire::wire(action)->type, type);
}

}  // namespace
}  // namespace fernwick::app::controls
