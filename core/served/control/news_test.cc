// What the host's hooks hear of the writes and structure operations the
// live-room service asks for through the control interface.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "core/served/control/control_fixture.h"
#include "core/served/front/front.h"

namespace fernwick::servedcontrol {
namespace {

using testing::Answer;

class NewsTest : public testing::ControlTest {
 protected:
  void Configure(servedhost::Options& o) override {
    o.WirePolicy = wire::Policy{};
    o.WirePolicy->note_document_saved = [this](const std::string& p, std::string_view b) {
      Tell(fmt::format("saved {} {}", p, b));
    };
    o.OnExternalWrite = [this](const std::string& p, std::string_view b) { Tell(fmt::format("outside {} {}", p, b)); };
    o.OnStructure = [this](const std::string& root, const std::string& from, const std::string& to, bool d) {
      Tell(fmt::format("structure {} {} {} {}", root, from, to, d));
    };
    o.OnCopy = [this](const std::string& root, const std::string& from, const std::string& to) {
      Tell(fmt::format("copy {} {} {}", root, from, to));
    };
    o.OnRetire = [this](const std::string& root, const std::string& rel, bool d) {
      Tell(fmt::format("retire {} {} {}", root, rel, d));
    };
  }
  void Tell(std::string line) {
    std::lock_guard lk(mu);
    told.push_back(std::move(line));
  }
  std::vector<std::string> Told() {
    std::lock_guard lk(mu);
    std::vector<std::string> out;
    out.swap(told);
    return out;
  }
  std::string Real(const std::string& rel) { return std::filesystem::canonical(dir.path()).string() + "/" + rel; }

  std::mutex mu;
  std::vector<std::string> told;
};

TEST_F(NewsTest, ACommittedWriteIsToldByItsKind) {
  struct Case {
    std::string kind, name, bytes;
    std::string hook;  // "saved", "outside" or empty: nobody
  } cases[] = {
      {"browser-save", "a.html", R"({"encoding":"utf8","data":"<p>saved</p>"})", "saved"},
      {"restore", "a.html", R"({"encoding":"utf8","data":"<p>restored</p>"})", "outside"},
      {"data-api", "a.html", R"({"encoding":"utf8","data":"<p>data</p>"})", ""},
      {"create", "b.txt", R"({"encoding":"utf8","data":"text"})", ""},
      // Bytes that are not text tell nobody, whatever the kind.
      {"browser-save", "c.bin", R"({"encoding":"base64","data":"AAEC"})", ""},
  };
  Write("a.html", "<p>a</p>");
  for (const Case& c : cases) {
    Answer a = Post("/v1/commit", fmt::format(R"({{"root":"r1","name":"{}","kind":"{}","bytes":{}}})", c.name, c.kind,
                                              c.bytes));
    ASSERT_EQ(a.status, 200) << c.kind << ": " << a.body;
    ASSERT_TRUE(a.body.starts_with(R"({"outcome":"committed")")) << c.kind << ": " << a.body;
    std::vector<std::string> want;
    if (!c.hook.empty()) want.push_back(fmt::format("{} {} {}", c.hook, Real(c.name), Read(c.name)));
    EXPECT_EQ(Told(), want) << c.kind;
  }
}

TEST_F(NewsTest, ARenderedCheckpointIsASavedDocument) {
  Write("a.html", "<p>a</p>");
  Reply("/v1/render-checkpoint", R"({"kind":"render","logical":{"encoding":"utf8","data":"<p>rendered</p>"}})");
  Answer a = Post("/v1/checkpoint", R"({"root":"r1","name":"a.html","roomIdentity":"room"})");
  ASSERT_EQ(a.status, 200) << a.body;
  ASSERT_TRUE(a.body.starts_with(R"({"kind":"ok")")) << a.body;
  EXPECT_EQ(Read("a.html"), "<p>rendered</p>");
  EXPECT_EQ(Told(), std::vector<std::string>{"saved " + Real("a.html") + " <p>rendered</p>"});

  // A render the service calls clean writes nothing and tells nobody.
  Reply("/v1/render-checkpoint", R"({"kind":"clean"})");
  a = Post("/v1/checkpoint", R"({"root":"r1","name":"a.html","roomIdentity":"room"})");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_TRUE(a.body.starts_with(R"({"kind":"clean")")) << a.body;
  EXPECT_TRUE(Told().empty());
}

TEST_F(NewsTest, StructureOperationsTellTheHostsHooksAfterTheTokens) {
  Write("a.html", "<p>a</p>");
  Write("d/x.html", "<p>x</p>");
  const std::string token = host->Front("r1")->TokenFor("a.html");
  Reply("/v1/structure/prepare", R"({"decision":"proceed","holdId":"h"})");
  Reply("/v1/structure/settle", R"({"ok":true})");
  struct Case {
    std::string kind, steps;
    std::vector<std::string> want;
  } cases[] = {
      {"move", R"([{"from":"a.html","to":"b.html"},{"from":"d","to":"e"}])",
       {"structure r1 a.html b.html false", "structure r1 d e true"}},
      {"duplicate", R"([{"from":"b.html","to":"c.html"}])", {"copy r1 b.html c.html"}},
      {"trash", R"([{"from":"c.html","to":".trash/c.html"},{"from":"e","to":".trash/e"}])",
       {"retire r1 c.html false", "retire r1 e true"}},
      {"folder", R"([{"to":"n"}])", {}},
  };
  for (const Case& c : cases) {
    Answer a = Post("/v1/restructure", fmt::format(R"({{"root":"r1","kind":"{}","steps":{}}})", c.kind, c.steps));
    ASSERT_EQ(a.status, 200) << c.kind << ": " << a.body;
    ASSERT_TRUE(a.body.starts_with(R"({"outcome":"committed")")) << c.kind << ": " << a.body;
    EXPECT_EQ(Told(), c.want) << c.kind;
  }
  // The token moved before the host heard of the move.
  EXPECT_EQ(host->Front("r1")->TokenFor("b.html"), token);
}

}  // namespace
}  // namespace fernwick::servedcontrol
