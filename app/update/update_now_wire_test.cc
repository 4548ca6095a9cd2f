#include "app/update/update_now_wire.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <stdlib.h>

namespace fernwick::app::update {
namespace {

namespace W = UpdateNowWire;

TEST(UpdateNowWire, Arguments) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(W::target({"--version", "1.2.3"}), "1.2.3");
  EXPECT_EQ(W::target({"--version=1.2.3"}), "1.2.3");
  for (const Args& bad : {Args{}, Args{"1.2.3"}, Args{"--version", "1.2"}, Args{"--version"},
                          Args{"--version", "1.2.3", "x"}, Args{"--version="}, Args{"--versions", "1.2.3"}}) {
    EXPECT_EQ(W::target(bad), std::nullopt) << ::testing::PrintToString(bad);
  }
}

TEST(UpdateNowWire, RequestsRoundTripAndMalformedOnesAreNotRead) {
  W::Request r{"/opt/fernwick", "2.4.0", "com.fernwick.update-now.reply.0F8E"};
  EXPECT_EQ(W::encode(r), "/opt/fernwick\n2.4.0\ncom.fernwick.update-now.reply.0F8E");
  EXPECT_EQ(W::decode(W::encode(r)), r);
  for (const char* bad : {"/opt/fernwick\n2.4.0", "/opt/fernwick\n\ncom.fernwick.update-now.reply.1",
                          "/opt/fernwick\n2.4.0\nother.reply.1", "/opt\nfernwick\n2.4.0\ncom.fernwick.update-now.reply.1",
                          "/opt/fernwick\n2.4.0\ncom.fernwick.update-now.reply.1\n"}) {
    EXPECT_EQ(W::decode(bad), std::nullopt) << bad;
  }
}

TEST(UpdateNowWire, ExitCodesOfReplies) {
  struct Case {
    const char* line;
    int32_t code;
  } cases[] = {{"accepted", 0}, {"already 2.0.3", 0}, {"starting", 6}, {"failed busy", 5},
               {"refused v1.0.0 is not newer", 3}, {"", 3}, {"what", 3}, {"  accepted", 0}, {"starting now", 3}};
  for (const auto& c : cases) EXPECT_EQ(W::exitCode(c.line), c.code) << c.line;
}

TEST(UpdateNowWire, SamePathThroughLinksAndDotsAndAnswerOnlyThere) {
  char tmpl[] = "/tmp/fernwick-samepath-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(tmpl);
  std::filesystem::create_directory(dir / "app");
  std::filesystem::create_directory(dir / "other");
  std::filesystem::create_directory_symlink(dir / "app", dir / "link");
  const std::string app = (dir / "app").string();
  EXPECT_TRUE(W::samePath(app, (dir / "link").string()));
  EXPECT_TRUE(W::samePath(app, (dir / "." / "app").string()));
  EXPECT_FALSE(W::samePath(app, (dir / "other").string()));

  auto decide = [](const std::string& v) { return "already " + v; };
  auto req = W::encode({(dir / "link").string(), "2.0.3", "com.fernwick.update-now.reply.A"});
  EXPECT_EQ(W::answer(req, app, decide),
            (std::pair<std::string, std::string>{"com.fernwick.update-now.reply.A", "already 2.0.3"}));
  EXPECT_EQ(W::answer(req, app, nullptr)->second, "starting");
  EXPECT_EQ(W::answer(req, (dir / "other").string(), decide), std::nullopt);
  EXPECT_EQ(W::answer("junk", app, decide), std::nullopt);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace fernwick::app::update
