#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/agents/conversations/agy_source.h"
#include "core/agents/conversations/claude_source.h"
#include "core/agents/conversations/probes.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/os_probes.h"
#include "lib/base/time_format.h"
#include "lib/json/reader.h"

namespace fernwick::sessions {
namespace {

namespace fp = base::filepath;

constexpr const char* kA = "0a1b2c3d-0000-4000-8000-00000000000a";
constexpr const char* kB = "0a1b2c3d-0000-4000-8000-00000000000b";
constexpr const char* kC = "0a1b2c3d-0000-4000-8000-00000000000c";

void Write(const std::string& path, std::string_view text) {
  ASSERT_TRUE(base::MkdirAll(fp::Dir(path)));
  ASSERT_TRUE(base::WriteFile(path, text));
}

class ClaudeSourceTest : public ::testing::Test {
 protected:
  void Record(const std::string& name, const std::string& json) {
    Write(fp::Join(home_.path(), ".claude", "sessions", name), json);
  }
  ClaudeSource Source(bool socket_answers) {
    ClaudeSource s;
    s.home = home_.path();
    s.check_pid = [](int64_t pid, int64_t) { return pid != 999; };
    s.probe_socket = [socket_answers](const base::Context&, const std::string&) { return socket_answers; };
    return s;
  }
  base::ScopedTempDir home_;
};

TEST_F(ClaudeSourceTest, ListsOnlyWellFormedRunningRecordsNewestFirst) {
  struct Case {
    const char* file;
    std::string json;
    bool listed;
  } cases[] = {
      {"good-old.json", fmt::format(R"({{"pid":10,"sessionId":"{}","messagingSocketPath":"/tmp/s","updatedAt":1000}})", kA), true},
      {"good-new.json", fmt::format(R"({{"pid":11,"sessionId":"{}","messagingSocketPath":"/tmp/t","status":"Working","name":"n","updatedAt":5000}})", kB), true},
      {"upper.json", R"({"pid":12,"sessionId":"0A1B2C3D-0000-4000-8000-00000000000C","messagingSocketPath":"/tmp/s"})", false},
      {"pid0.json", fmt::format(R"({{"pid":0,"sessionId":"{}","messagingSocketPath":"/tmp/s"}})", kC), false},
      {"relative.json", fmt::format(R"({{"pid":13,"sessionId":"{}","messagingSocketPath":"tmp/s"}})", kC), false},
      {"quote.json", fmt::format(R"({{"pid":14,"sessionId":"{}","messagingSocketPath":"/tmp/\"s"}})", kC), false},
      {"gone.json", fmt::format(R"({{"pid":999,"sessionId":"{}","messagingSocketPath":"/tmp/s"}})", kC), false},
      {"broken.json", "{", false},
      {"other.txt", fmt::format(R"({{"pid":15,"sessionId":"{}","messagingSocketPath":"/tmp/s"}})", kC), false},
  };
  for (const Case& c : cases) Record(c.file, c.json);
  auto list = Source(true).List(base::Background());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, kB);
  EXPECT_TRUE((*list)[0].busy);
  EXPECT_EQ((*list)[0].socket, "/tmp/t");
  EXPECT_EQ((*list)[1].id, kA);
  EXPECT_FALSE((*list)[1].busy);
  EXPECT_EQ((*list)[1].updated_at, base::FromUnixMillis(1000));
}

TEST_F(ClaudeSourceTest, SilentSocketIsNotListedButGetFindsItLive) {
  Record("a.json", fmt::format(R"({{"pid":10,"sessionId":"{}","messagingSocketPath":"/tmp/s"}})", kA));
  ClaudeSource src = Source(false);
  EXPECT_TRUE(src.List(base::Background())->empty());
  auto [s, found] = src.Get(base::Background(), kA);
  ASSERT_TRUE(found);
  EXPECT_TRUE(s.live);
  EXPECT_EQ(s.socket, "");
  EXPECT_FALSE(s.resumable);
}

TEST_F(ClaudeSourceTest, TranscriptAloneMakesAResumableSessionWithItsFolder) {
  Write(fp::Join(home_.path(), ".claude", "projects", "-x", std::string(kA) + ".jsonl"),
        "{\"type\":\"x\"}\n{\"cwd\":\"rel\"}\n  {\"cwd\":\"/work/here\"}\n{\"cwd\":\"/later\"}\n");
  auto [s, found] = Source(true).Get(base::Background(), kA);
  ASSERT_TRUE(found);
  EXPECT_FALSE(s.live);
  EXPECT_TRUE(s.resumable);
  EXPECT_EQ(s.cwd, "/work/here");
  EXPECT_FALSE(Source(true).Get(base::Background(), kB).second);
  EXPECT_FALSE(Source(true).Get(base::Background(), "0A1B2C3D-0000-4000-8000-00000000000A").second);
}

TEST(ProcessTest, StartTimeMustLieWithinFiveSeconds) {
  int64_t pid = ::getpid();
  std::optional<int64_t> began = base::ProcessStartSeconds(static_cast<pid_t>(pid));
  ASSERT_TRUE(began);
  EXPECT_TRUE(PidMatches(pid, *began + 5));
  EXPECT_FALSE(PidMatches(pid, *began + 6));
  EXPECT_FALSE(PidMatches(pid, *began - 6));
  EXPECT_TRUE(PidMatches(pid, (*began - 5) * 1000));  // milliseconds
  EXPECT_FALSE(PidMatches(pid, (*began + 6) * 1000));
  EXPECT_TRUE(PidMatches(pid, 1'000'000'000));  // not a plausible time: not compared
  EXPECT_TRUE(PidMatches(pid, 0));
  EXPECT_FALSE(PidMatches(0, 0));
}

TEST(ProcStartTest, Readings) {
  struct Case {
    const char* raw;
    int64_t started_at;
    int64_t want;
  } cases[] = {
      {"null", 0, 0},
      {R"("")", 0, 0},
      {R"("2024-01-02T03:04:05Z")", 0, 1704164645},
      {R"("2024-01-02T03:04:05.5+01:00")", 0, 1704161045},
      {R"("Tue Jan  2 03:04:05 2024")", 0, 1704164645},
      {R"("Tue Jan  2 03:04:05 2024")", 1704164645000, 1704164645},
      {R"("not a time")", 0, 0},
      {"1704164645.9", 0, 1704164645},
      {"-3", 0, 0},
      {"true", 0, 0},
  };
  for (const Case& c : cases) {
    auto v = json::Read(c.raw);
    ASSERT_TRUE(v) << c.raw;
    EXPECT_EQ(ParseProcStart(&*v, c.started_at), c.want) << c.raw;
  }
  EXPECT_EQ(ParseProcStart(nullptr, 0), 0);
}

class AgySourceTest : public ::testing::Test {
 protected:
  std::string Data() { return AgyDataDir(home_.path()); }
  AgySource Agy() {
    AgySource s;
    s.home = home_.path();
    return s;
  }
  void Presence(const std::string& id) { Write(AgyPresenceFile(home_.path(), id), ""); }
  // Holds a shared lock on the presence file of id, as a running agy does.
  int Hold(const std::string& id) {
    int fd = ::open(AgyPresenceFile(home_.path(), id).c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_SH), 0);
    return fd;
  }
  base::ScopedTempDir home_;
};

TEST_F(AgySourceTest, ListsHeldPresenceFilesWithTheirHistoryAndTitles) {
  for (const char* id : {kA, kB, kC}) Presence(id);
  int held_a = Hold(kA), held_b = Hold(kB);
  Write(fp::Join(Data(), "history.jsonl"),
        fmt::format("{{\"conversationId\":\"{0}\",\"workspace\":\"/w/ten\",\"display\":\"ten\",\"timestamp\":\"2024-01-02T10:00:00Z\"}}\n"
                    "{{\"conversationId\":\"{0}\",\"workspace\":\"/w/nine\",\"display\":\"nine\",\"timestamp\":\"2024-01-02T09:00:00Z\"}}\n"
                    "not json\n"
                    "{{\"conversationId\":\"{1}\",\"display\":\"first\",\"timestamp\":5}}\n"
                    "{{\"conversationId\":\"{1}\",\"display\":\"second\",\"timestamp\":5}}\n",
                    kA, kB));
  Write(fp::Join(Data(), "annotations", std::string(kA) + ".pbtxt"),
        "id: 1\ntitle:\"Say \\\"hi\\\" " + std::string(100, 'x') + "\"\n");
  auto list = Agy().List(base::Background());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);  // kC's file is held by nobody
  const Session& a = (*list)[0];
  EXPECT_EQ(a.id, kA);
  EXPECT_EQ(a.cwd, "/w/ten");
  EXPECT_EQ(a.name, "Say \"hi\" " + std::string(71, 'x'));
  EXPECT_TRUE(a.live);
  EXPECT_EQ((*list)[1].name, "second");
  EXPECT_EQ((*list)[1].updated_at, base::FromUnixSeconds(5));
  ::close(held_a);
  ::close(held_b);
}

TEST_F(AgySourceTest, UnheldConversationIsFoundOnlyWhenResumable) {
  Presence(kA);
  AgySource src = Agy();
  EXPECT_FALSE(src.Get(base::Background(), kA).second);
  ASSERT_TRUE(base::MkdirAll(fp::Join(Data(), "brain", kA)));
  auto [s, found] = src.Get(base::Background(), kA);
  ASSERT_TRUE(found);
  EXPECT_FALSE(s.live);
  EXPECT_TRUE(s.resumable);
  EXPECT_EQ(s.name, "0a1b2c3d");  // no title, no history
}

TEST_F(AgySourceTest, LongHistoryIsReadFromItsTailAfterTheFirstLineFeed) {
  std::string early = fmt::format("{{\"conversationId\":\"{}\",\"display\":\"early\"}}\n", kA);
  std::string filler = "{\"pad\":\"" + std::string(600 << 10, 'p') + "\"}\n";
  std::string late = fmt::format("{{\"conversationId\":\"{}\",\"display\":\"late\"}}\n", kB);
  Write(fp::Join(Data(), "history.jsonl"), early + filler + late);
  auto h = ReadAgyHistoryTail(Data());
  EXPECT_FALSE(h.contains(kA));
  ASSERT_TRUE(h.contains(kB));
  EXPECT_EQ(h[kB].display, "late");
}

}  // namespace
}  // namespace fernwick::sessions
