// AI editing of a team folder's page without the desktop app: the core's
// own two-button dialog asks "Let plan.html use AI editing?", and allowing
// records the document in its team scope.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/system/platform/folder_identity.h"
#include "tests/serving/serving_fixture.h"

namespace fernwick::testing {
namespace {

class AIEditDialog : public ServingTest {};

TEST_F(AIEditDialog, ATeamPageAsksThroughTheCoresOwnDialog) {
  StandInZenity zenity;
  zenity.Install(f);
  const std::string team = f.home + "/team";
  const std::string doc = Put("team/plan.html", "<!DOCTYPE html><html><body><p>Hi</p></body></html>");
  std::filesystem::create_directories(f.config_dir);
  std::ofstream(f.config_dir + "/team-folders.json") << fmt::format(
      R"({{"folders":[{{"folderID":"7777777777777777","path":"{}","identity":"{}","kind":"team","key":"k1"}}]}})", team,
      platform::DirIdentity(team));
  Launch({doc}, "\"teamRecord\": true");
  zenity.AnswerAll(0);
  const SiteURL page = Opened(0);
  const std::string token = TokenOf(page);
  ASSERT_FALSE(token.empty());
  const std::string body = R"({"type":"wire/request","id":"e1","helper":"ai-edit","file":")" + doc +
                           R"(","payload":{"elementHTML":"<p>Hi</p>","tag":"p","comment":"bold"}})";
  RawAnswer sent = Post(page.host, "/_/wire/send", body, "Content-Type: application/json\r\nSave-Token: " + token + "\r\n");
  EXPECT_EQ(sent.status, 200) << sent.body;
  ASSERT_TRUE(host->WaitForLine("AI editing allowed: document=" + doc)) << "no grant";
  auto questions = zenity.Questions();
  ASSERT_FALSE(questions.empty());
  const auto& argv = questions.back();
  EXPECT_NE(std::find(argv.begin(), argv.end(), "--title=Let plan.html use AI editing?"), argv.end());
  EXPECT_TRUE(std::any_of(argv.begin(), argv.end(), [](const std::string& a) {
    return a.starts_with("--text=Other people can edit HTML files in this team folder later.");
  }));
  std::ifstream in(f.config_dir + "/config.json");
  std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(config.find("\"aiEditDocuments\""), std::string::npos) << config;
  EXPECT_NE(config.find("\"team:k1\""), std::string::npos) << config;
}

}  // namespace
}  // namespace fernwick::testing
