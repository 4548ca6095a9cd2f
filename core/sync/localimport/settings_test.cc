#include "core/sync/localimport/settings.h"

#include <gtest/gtest.h>

#include <tuple>

#include <fmt/format.h>

#include "core/sync/localimport/running.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::localimport {
namespace {

namespace fp = base::filepath;

class UserData : public ::testing::Test {
 protected:
  void Write(std::string_view name, std::string_view text) {
    ASSERT_TRUE(base::WriteFile(fp::Join(dir_.path(), name), text));
  }
  std::string dir() const { return dir_.path(); }
  base::ScopedTempDir dir_{"localimport-"};
};

TEST_F(UserData, ReadsVersionTwoAndRefusesTheRest) {
  auto missing = ReadSettings(dir());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Corvanta Local is not set up here");

  struct Case {
    std::string_view text;
    std::string_view error;
  };
  for (const Case& c : {Case{R"({"settingsVersion":1})", "Corvanta Local's settings are from an older version"},
                        Case{R"({"settingsVersion":3})", "Corvanta Local's settings are from an older version"},
                        Case{R"({"roots":[]})", "Corvanta Local's settings are from an older version"},
                        Case{R"({"settingsVersion":2,)", "settings.json: "}}) {
    Write("settings.json", c.text);
    auto got = ReadSettings(dir());
    ASSERT_FALSE(got) << c.text;
    EXPECT_TRUE(got.error().message().starts_with(c.error)) << got.error().message();
  }

  Write("settings.json", R"({"settingsVersion":2,"deviceId":"d1","actor":{"id":7,"username":"alice"},"unknown":[1],
    "roots":[{"id":"r1","kind":"team","path":"/h/Notes","port":4001},
             {"id":"r2","kind":"","path":"/h/A","port":4002,"formerAccount":null},
             {"id":"r3","path":"/h/B","port":4003,"formerAccount":{"id":3}},
             {"id":"r4","path":"/h/C","port":4004}],
    "syncSessions":[{"id":"s1","rootId":"r1","accountId":9,"kind":"personal","legacyMetaDir":null},
                    {"id":"s2","rootId":"r2","legacyMetaDir":""},
                    {"id":"s3","rootId":"r3","legacyMetaDir":"old/s3"},
                    {"id":"s4","rootId":"r1"}],
    "helperPrograms":[{"id":"p1","name":"Tool","path":"/usr/bin/tool","anyDocument":true,"addedAt":1714558830123}],
    "helperDecisions":[{"document":"/h/Notes/a.html","name":"Tool","program":"/usr/bin/tool","allowed":true,"decidedAt":5},
                       {"document":"/h/Notes/b.html","name":"Tool","program":"/usr/bin/tool","allowed":false},
                       {"document":"/h/Notes/c.html","name":"Tool","program":"","allowed":true},
                       {"document":"/h/NotesX/d.html","name":"Tool","program":"/usr/bin/tool","allowed":true},
                       {"document":"/h/A/sub/e.html","name":"T2","program":"/bin/t2","allowed":true}]})");
  auto s = ReadSettings(dir());
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->device_id, "d1");
  ASSERT_TRUE(s->actor);
  EXPECT_EQ(s->actor->id, 7);
  ASSERT_EQ(s->roots.size(), 4u);
  EXPECT_EQ(s->roots[0].port, 4001);
  EXPECT_TRUE(s->roots[0].WasTeam());
  EXPECT_FALSE(s->roots[1].WasTeam());  // formerAccount null
  EXPECT_TRUE(s->roots[2].WasTeam());   // formerAccount an object
  EXPECT_FALSE(s->roots[3].WasTeam());  // absent
  EXPECT_EQ(s->SessionFor("r1")->id, "s1");
  EXPECT_EQ(s->SessionFor("r4"), nullptr);
  EXPECT_EQ(s->sessions[0].MetaRel(), "v2/s1");
  EXPECT_FALSE(s->sessions[1].Legacy());
  EXPECT_EQ(s->sessions[1].MetaRel(), "v2/s2");
  EXPECT_EQ(s->sessions[2].MetaRel(), "old/s3");
  EXPECT_EQ(s->sessions[0].account_id, 9);
  EXPECT_EQ(s->sessions[1].account_id, 0);
  ASSERT_EQ(s->programs.size(), 1u);
  EXPECT_TRUE(s->programs[0].any_document);
  EXPECT_EQ(s->programs[0].added_at, 1714558830123);
}

// The allows carried for moved folders: only those of named programs whose
// documents are files inside a folder, as the kernel resolves them; the
// ones that name a folder but lead out of it, through a link, to nothing or
// to a folder are left out and counted.
TEST_F(UserData, AllowsInsideTheFoldersOnly) {
  const std::string h = dir_.Sub("h");
  for (std::string_view f : {"Notes/a.html", "Notes/sub/s.html", "A/sub/e.html", "secret/x.html", "NotesX/d.html"}) {
    ASSERT_TRUE(base::MkdirAll(fp::Dir(fp::Join(h, f))));
    ASSERT_TRUE(base::WriteFile(fp::Join(h, f), "<p>x</p>"));
  }
  ASSERT_TRUE(base::Symlink(fp::Join(h, "secret"), fp::Join(h, "Notes/link")));
  ASSERT_TRUE(base::Symlink("a.html", fp::Join(h, "Notes/near.html")));
  std::string decisions;
  for (const auto& [doc, program, allowed] : std::vector<std::tuple<std::string, std::string, bool>>{
           {"Notes/a.html", "/usr/bin/tool", true},
           {"Notes/b.html", "/usr/bin/tool", false},
           {"Notes/c.html", "", true},
           {"NotesX/d.html", "/usr/bin/tool", true},
           {"A/sub/e.html", "/bin/t2", true},
           {"Notes/../secret/x.html", "/usr/bin/tool", true},
           {"Notes/link/x.html", "/usr/bin/tool", true},
           {"Notes/near.html", "/usr/bin/tool", true},
           {"Notes/gone.html", "/usr/bin/tool", true},
           {"Notes/sub", "/usr/bin/tool", true}}) {
    decisions += fmt::format(R"({}{{"document":"{}/{}","name":"Tool","program":"{}","allowed":{}}})",
                             decisions.empty() ? "" : ",", h, doc, program, allowed);
  }
  Write("settings.json", fmt::format(R"({{"settingsVersion":2,"helperDecisions":[{}]}})", decisions));
  auto s = ReadSettings(dir());
  ASSERT_TRUE(s) << s.error().message();
  int64_t left_out = 0;
  auto allows = s->AllowsIn({h + "/Notes", h + "/A"}, &left_out);
  ASSERT_EQ(allows.size(), 2u);
  EXPECT_EQ(allows[0].document, h + "/Notes/a.html");
  EXPECT_EQ(allows[1].document, h + "/A/sub/e.html");
  EXPECT_EQ(left_out, 5);
}

TEST_F(UserData, RunningIsTheFirstCandidateThatPassesTheTest) {
  auto only = [](pid_t want) { return [want](pid_t p) { return p == want; }; };
  EXPECT_EQ(RunningPID(dir(), only(1)), std::make_pair(pid_t{0}, false));

  Write("served-roots.json", R"({"v":1,"pid":111,"roots":[{"path":"/h/A","port":4001},{"path":"/h/B","port":4002}]})");
  ASSERT_TRUE(base::Symlink("host-222", fp::Join(dir(), "SingletonLock")));
  EXPECT_EQ(RunningPID(dir(), only(111)), std::make_pair(pid_t{111}, true));
  EXPECT_EQ(RunningPID(dir(), only(222)), std::make_pair(pid_t{222}, true));
  EXPECT_EQ(RunningPID(dir(), only(333)), std::make_pair(pid_t{0}, false));
  EXPECT_EQ(ServedPorts(dir()), (std::vector<int>{4001, 4002}));

  struct Case {
    std::string_view target;
    pid_t pid;
  };
  Write("served-roots.json", "{");
  EXPECT_TRUE(ServedPorts(dir()).empty());
  for (const Case& c : {Case{"444", 444}, Case{"a-b-555", 555}, Case{"host-x", 0}, Case{"host-", 0}}) {
    ASSERT_TRUE(base::Remove(fp::Join(dir(), "SingletonLock")));
    ASSERT_TRUE(base::Symlink(std::string(c.target), fp::Join(dir(), "SingletonLock")));
    auto [pid, running] = RunningPID(dir(), [](pid_t) { return true; });
    EXPECT_EQ(pid, c.pid) << c.target;
    EXPECT_EQ(running, c.pid > 0) << c.target;
  }
}

TEST(LocalCommand, NamesInAnyCaseAndPlace) {
  for (std::string_view yes : {"corvantalocal", " Corvanta Local ", "/opt/Corvanta Local/corvanta-local",
                               "/Applications/CORVANTA LOCAL.app/Contents/MacOS/x"})
    EXPECT_TRUE(IsLocalCommand(yes)) << yes;
  for (std::string_view no : {"corvanta", "corvanta_local", "local corvanta", ""}) EXPECT_FALSE(IsLocalCommand(no)) << no;
}

}  // namespace
}  // namespace fernwick::localimport
