#include "app/sheets/your_name.h"

#include <gtest/gtest.h>

#include "app/appmodel/scripted_host_testing.h"

namespace fernwick::app::sheets {
namespace {

using appmodel::testing::ModelRig;
using Mode = YourNameModel::Mode;

model::HostSnapshot Named(std::string name, bool use) {
  model::HostSnapshot s;
  s.preferences.yourName = std::move(name);
  s.preferences.useName = use;
  return s;
}

TEST(YourNameModel, SetUpStoresTheFirstNameThenTurnsItOnAndFollowsWithTheField) {
  ModelRig rig(Named("  ", false));
  auto card = YourNameModel::Make(rig.model);
  EXPECT_EQ(card->draft(), "  ");
  EXPECT_FALSE(card->isOn());

  card->setUseName(true);  // a stored name of spaces is no name
  rig.drain();
  EXPECT_TRUE(rig.host->performed.empty());
  EXPECT_TRUE(card->settingUp());
  EXPECT_TRUE(card->isOn());
  EXPECT_EQ(card->mode(), Mode::local);

  card->setDraft(" \n");
  rig.drain();
  EXPECT_TRUE(rig.host->performed.empty());

  card->setDraft("A");
  rig.drain();
  ASSERT_EQ(rig.host->performed.size(), 1u);
  EXPECT_EQ(rig.host->performed[0], (HostAction{HostAction::setYourName{"A"}}));
  card->setDraft("An");
  card->setDraft("Ann");  // typed while the first name is stored: the field only
  rig.drain();
  EXPECT_EQ(rig.host->performed.size(), 1u);
  EXPECT_EQ(card->draft(), "Ann");

  rig.host->answerDone(Named("A", false));
  rig.drain();
  ASSERT_EQ(rig.host->performed.size(), 2u);
  EXPECT_EQ(rig.host->performed[1], (HostAction{HostAction::setUseName{true}}));
  model::HostSnapshot on = Named("A", true);
  on.rev = 2;
  rig.host->answerDone(on);
  rig.drain();
  EXPECT_FALSE(card->settingUp());
  ASSERT_EQ(rig.host->performed.size(), 3u);
  EXPECT_EQ(rig.host->performed[2], (HostAction{HostAction::setYourName{"Ann"}}));
  EXPECT_EQ(rig.host->types(), (std::vector<std::string>{"prefs.set", "prefs.set", "prefs.set"}));
  EXPECT_TRUE(card->isOn());
}

TEST(YourNameModel, ARefusalWhileSettingUpShowsAndTheNextTextTriesAgain) {
  ModelRig rig(Named("", false));
  auto card = YourNameModel::Make(rig.model);
  card->setUseName(true);
  card->setDraft("Bo");
  rig.drain();
  rig.host->answerRefused("bad-name", "That name is too long.");
  EXPECT_EQ(card->problem(), "That name is too long.");
  EXPECT_TRUE(card->settingUp());
  card->setDraft("Bob");
  rig.drain();
  EXPECT_FALSE(card->problem());
  EXPECT_EQ(rig.host->performed.back(), (HostAction{HostAction::setYourName{"Bob"}}));
  rig.host->answerDone();
  rig.drain();
  rig.host->answerRefused("busy", "Try again.");
  EXPECT_EQ(card->problem(), "Try again.");
  EXPECT_TRUE(card->settingUp());
}

TEST(YourNameModel, SwitchingOffDuringSetUpSendsNothingAndTheTaskOnlyEnds) {
  ModelRig rig(Named("", false));
  auto card = YourNameModel::Make(rig.model);
  card->setUseName(true);
  card->setDraft("Cy");
  rig.drain();
  card->setUseName(false);
  EXPECT_FALSE(card->settingUp());
  EXPECT_FALSE(card->isOn());
  rig.host->answerDone();
  rig.drain();
  EXPECT_EQ(rig.host->performed.size(), 1u);  // no setUseName after it
}

TEST(YourNameModel, InUseEveryChangeIsSent) {
  ModelRig rig(Named("Dee", true));
  auto card = YourNameModel::Make(rig.model);
  card->setDraft("De");
  card->setDraft("");
  card->setUseName(false);
  rig.drain();
  // The empty name waits in the name's slot behind "De"; the switch has its own.
  EXPECT_EQ(rig.host->performed,
            (std::vector<HostAction>{{HostAction::setYourName{"De"}}, {HostAction::setUseName{false}}}));
  rig.host->answerDone();
  rig.drain();
  ASSERT_EQ(rig.host->performed.size(), 3u);
  EXPECT_EQ(rig.host->performed[2], (HostAction{HostAction::setYourName{""}}));

  ModelRig stored(Named("Dee", false));
  auto other = YourNameModel::Make(stored.model);
  other->setUseName(true);
  stored.drain();
  EXPECT_EQ(stored.host->performed, (std::vector<HostAction>{{HostAction::setUseName{true}}}));
  EXPECT_FALSE(other->settingUp());
}

TEST(YourNameModel, ModeByTheSnapshot) {
  model::HostSnapshot s = Named("x", false);
  EXPECT_EQ(YourNameModel::mode(s), Mode::off);
  s.preferences.useName = true;
  EXPECT_EQ(YourNameModel::mode(s), Mode::local);
  s.sync.connected = true;
  EXPECT_EQ(YourNameModel::mode(s), Mode::local);
  s.sync.fullName = "Ann Lee";
  EXPECT_EQ(YourNameModel::mode(s), Mode::account);
  ModelRig rig(s);
  auto card = YourNameModel::Make(rig.model);
  EXPECT_EQ(card->accountName(), "Ann Lee");
  card->sayChange();
  EXPECT_EQ(rig.model->note(), "Build 1: this would open your Corvanta profile.");
}

}  // namespace
}  // namespace fernwick::app::sheets
