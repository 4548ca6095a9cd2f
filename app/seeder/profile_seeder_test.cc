#include "app/seeder/profile_seeder.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/hostwire/host_action.h"
#include "lib/base/clock.h"
#include "lib/base/file_util.h"

namespace fernwick::app::seeder {
namespace {

using hostwire::HostAction;
using hostwire::HostOutcome;
using hostwire::HostRefusal;
using model::Persona;

// Records each action performed and holds its answer until the test gives
// it; a refusal may be set per action type.
class FakeHost : public hostclient::HostClient {
 public:
  void load(std::function<void(hostclient::LoadResult)> done) override { done(model::HostSnapshot{}); }
  void perform(const HostAction& action, std::function<void(HostOutcome)> done) override {
    performed.push_back(action);
    waiting.push_back(std::move(done));
  }
  void check(const HostAction&, std::function<void(hostwire::CheckResult)> done) override {
    done(hostwire::HostCheckAnswer{});
  }
  std::shared_ptr<hostwire::HostSubscription> subscribe(hostclient::SnapshotListener) override {
    return std::make_shared<hostwire::HostSubscription>([] {});
  }
  void answer(HostOutcome outcome) {
    auto done = std::move(waiting.front());
    waiting.pop_front();
    done(std::move(outcome));
  }
  void done() { answer(HostOutcome{HostOutcome::done{}}); }

  std::vector<HostAction> performed;
  std::deque<std::function<void(HostOutcome)>> waiting;
};

class Seeding : public ::testing::Test {
 protected:
  void SetUp() override { home = base::MakeTempDir("seeder-test").value(); }
  void TearDown() override { (void)base::RemoveAll(home); }

  void Seed(Persona p) {
    ProfileSeeder::seed(loop, p, home, host, [this](std::optional<Failure> f) {
      ended = true;
      failure = std::move(f);
    });
    Drain();
  }
  void Drain() {
    while (loop.RunDue() > 0) {
    }
  }
  // Answers every action as done until the seeding ends.
  void AnswerAll() {
    while (!ended && !host->waiting.empty()) {
      host->done();
      Drain();
    }
  }
  std::vector<std::string> Opened() const {
    std::vector<std::string> out;
    for (const HostAction& a : host->performed)
      if (const auto* o = std::get_if<HostAction::openFile>(&a.value)) out.push_back(o->path);
    return out;
  }

  std::string home;
  base::FakeClock clock;
  loop::Loop loop{clock};
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  bool ended = false;
  std::optional<Failure> failure;
};

TEST_F(Seeding, FiveDocumentsAreWrittenAndOpenedInOrder) {
  Seed(Persona::fiveDocuments);
  const std::string recipe = home + "/Documents/recipe-box.fernwick";
  // One action at a time: the first open waits, nothing else was written.
  EXPECT_EQ(Opened(), std::vector<std::string>{home + "/Downloads/budget.fernwick"});
  EXPECT_FALSE(base::Exists(recipe));
  host->done();
  Drain();
  ASSERT_EQ(Opened().size(), 2u);
  EXPECT_TRUE(base::Exists(recipe));  // until its open was answered
  host->done();
  Drain();
  EXPECT_FALSE(base::Exists(recipe));
  AnswerAll();
  ASSERT_TRUE(ended);
  EXPECT_FALSE(failure) << Describe(*failure);
  EXPECT_EQ(Opened(), (std::vector<std::string>{home + "/Downloads/budget.fernwick", recipe,
                                                home + "/Documents/trip-plan.fernwick",
                                                home + "/Desktop/reading-list.fernwick",
                                                home + "/Documents/Work/invoice.fernwick"}));
  EXPECT_EQ(base::ReadFile(home + "/Downloads/budget.fernwick").value(),
            "<!doctype html><title>budget.fernwick</title><p>budget.fernwick");
  for (const char* kept : {"/Documents/trip-plan.fernwick", "/Desktop/reading-list.fernwick",
                           "/Documents/Work/invoice.fernwick"})
    EXPECT_TRUE(base::Exists(home + kept)) << kept;
}

TEST_F(Seeding, ARefusedOpenEndsTheSeeding) {
  Seed(Persona::fiveDocuments);
  host->answer(HostOutcome{HostOutcome::refused{HostRefusal{.code = "outside-home", .text = "Not in home."}}});
  Drain();
  ASSERT_TRUE(ended && failure);
  EXPECT_EQ(Describe(*failure), "file.open was refused: outside-home Not in home.");
  EXPECT_EQ(std::get<Refusal>(*failure), Refusal::refusedAction("file.open", "outside-home", "Not in home."));
  EXPECT_EQ(host->performed.size(), 1u);
}

TEST_F(Seeding, TrustedFolderTrustsNotesWithItsPage) {
  Seed(Persona::trustedFolder);
  ASSERT_EQ(host->performed.size(), 1u);
  EXPECT_EQ(host->performed[0], (HostAction{HostAction::trustFolder{"Notes", home + "/Documents/Notes", {}}}));
  EXPECT_EQ(base::ReadFile(home + "/Documents/Notes/todo.fernwick").value(),
            "<!doctype html><title>todo.fernwick</title><p>todo.fernwick");
  AnswerAll();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(failure);
  EXPECT_EQ(host->performed.size(), 1u);
}

TEST_F(Seeding, ServedFolderIsTrustedThenServedUnderItsLabel) {
  Seed(Persona::servedFolder);
  const std::string place = home + "/Sites/prototypes";
  EXPECT_TRUE(base::Exists(place + "/index.html"));
  AnswerAll();
  EXPECT_FALSE(failure);
  EXPECT_EQ(host->performed, (std::vector<HostAction>{{HostAction::trustFolder{"prototypes", place, {}}},
                                                      {HostAction::serveFolder{place, "prototypes", false}}}));
}

TEST_F(Seeding, ARefusedTrustSendsNoServe) {
  Seed(Persona::servedFolder);
  host->answer(HostOutcome{HostOutcome::refused{HostRefusal{.code = "main-folder", .text = "Too wide."}}});
  Drain();
  ASSERT_TRUE(ended && failure);
  EXPECT_EQ(Describe(*failure), "folder.trust was refused: main-folder Too wide.");
  EXPECT_EQ(host->performed.size(), 1u);
}

TEST_F(Seeding, PersonasWithoutSeedsSendNothing) {
  const std::pair<Persona, std::optional<std::string>> cases[] = {
      {Persona::newPerson, std::nullopt},
      {Persona::syncedWithTeams, "syncedWithTeams is sample only until milestone 4"},
      {Persona::localUser, "localUser is sample only until milestone 5"},
  };
  for (const auto& [persona, want] : cases) {
    ended = false;
    failure.reset();
    Seed(persona);
    EXPECT_TRUE(ended);
    EXPECT_EQ(failure ? std::optional(Describe(*failure)) : std::nullopt, want);
  }
  EXPECT_TRUE(host->performed.empty());
  EXPECT_TRUE(base::ListDir(home).value().empty());
}

TEST_F(Seeding, SamplePathsStayBelowTheHome) {
  EXPECT_EQ(ProfileSeeder::mapIntoHome("~/a/b c", "/h"), "/h/a/b c");
  EXPECT_EQ(ProfileSeeder::mapIntoHome("~/a", "/h/"), "/h/a");
  for (const char* bad : {"~/../x", "~/a/../../x", "~/a//b", "~/", "~/a/", "/etc", "~x", "~/./a", ""}) {
    auto mapped = ProfileSeeder::mapIntoHome(bad, "/h");
    ASSERT_FALSE(mapped) << bad;
    EXPECT_EQ(mapped.error(), Refusal::outsideHome(bad));
  }
  EXPECT_EQ(Refusal::outsideHome("~/../x").description(), "the sample folder ~/../x is not under ~");
  EXPECT_EQ(Refusal::noFolder(Persona::fiveDocuments).description(), "fiveDocuments has no folder to seed");
}

TEST(ProfileSeederFolder, PagesOnceAndTheServedName) {
  model::Folder notes;
  notes.name = "Notes";
  notes.path = "~/Documents/Notes";
  const std::vector<model::RecentDocument> docs = {
      {.name = "todo.html", .place = "~/Documents/Notes"}, {.name = "a.html", .place = "elsewhere/Notes"},
      {.name = "todo.html", .place = "~/Old/Notes"},       {.name = "b.html", .place = "~/Documents"},
      {.name = "c.html", .place = "~/Documents/Notes/"},
  };
  EXPECT_EQ(ProfileSeeder::documentsIn(notes, docs), (std::vector<std::string>{"todo.html", "a.html", "c.html"}));
  const std::pair<std::string, std::string> addresses[] = {
      {"blog.fernwick.localhost:1212", "blog"}, {"..x.y", "x"}, {"", "Notes"}, {"...", "Notes"}};
  for (const auto& [address, want] : addresses) {
    model::Folder f = notes;
    f.address = address;
    EXPECT_EQ(ProfileSeeder::servedName(f), want) << address;
  }
}

TEST(ProfileSeederPage, NamesAreEscaped) {
  EXPECT_EQ(ProfileSeeder::page("a<b>&c.html"),
            "<!doctype html><title>a&lt;b&gt;&amp;c.html</title><p>a&lt;b&gt;&amp;c.html");
}

TEST_F(Seeding, AFileSystemErrorEndsTheSeedingUnchanged) {
  // A file where the Downloads folder should be.
  ASSERT_TRUE(base::WriteFile(home + "/Downloads", "x"));
  Seed(Persona::fiveDocuments);
  ASSERT_TRUE(ended && failure);
  ASSERT_TRUE(std::holds_alternative<base::Error>(*failure));
  EXPECT_TRUE(host->performed.empty());
}

}  // namespace
}  // namespace fernwick::app::seeder
