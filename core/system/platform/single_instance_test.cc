#include "core/system/platform/single_instance.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <sys/file.h>
#include <gtest/gtest.h>

#include "core/system/platform/socket_io.h"

namespace fernwick::platform {
namespace {

using namespace std::chrono_literals;

std::string SingleInstanceSlurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fw-si-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // Connects, checks the banner, writes the raw frame bytes, ends the
  // writing side and returns everything the owner answers.
  std::string RawExchange(const std::string& frame) {
    auto fd = ConnectUnix(dir_ + "/sock", 1000ms);
    EXPECT_TRUE(fd.has_value());
    ScopedFd c(*fd);
    auto banner = ReadExactBy(c.get(), 27, DeadlineIn(2s));
    EXPECT_EQ(banner.value_or(""), kInstanceBanner);
    EXPECT_TRUE(WriteAllBy(c.get(), frame, DeadlineIn(2s)).has_value());
    shutdown(c.get(), SHUT_WR);
    std::string got;
    char buf[8192];
    while (true) {
      auto n = ReadSomeBy(c.get(), buf, sizeof buf, DeadlineIn(10s));
      if (!n || *n == 0) break;
      got.append(buf, *n);
    }
    return got;
  }

  std::string dir_;
};

TEST_F(SingleInstanceTest, OwnerWritesItsFilesAndASecondGuardIsNotOwner) {
  auto owner = NewSingleInstance(dir_);
  ASSERT_EQ(owner->TryLock().value_or(false), true);
  EXPECT_EQ(SingleInstanceSlurp(dir_ + "/lock"), std::to_string(getpid()) + "\n");
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/sock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir_ + "/lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~0022u);

  auto other = NewSingleInstance(dir_);
  auto r = other->TryLock();
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_FALSE(*r);
  other->Unlock();  // not the owner: must leave the owner's files alone
  EXPECT_EQ(access((dir_ + "/sock").c_str(), F_OK), 0);
  EXPECT_EQ(access((dir_ + "/lock").c_str(), F_OK), 0);
  EXPECT_EQ(owner->SendCommand("ping").value_or("?"), "starting");

  owner->Unlock();
  EXPECT_NE(access((dir_ + "/sock").c_str(), F_OK), 0);
  EXPECT_NE(access((dir_ + "/lock").c_str(), F_OK), 0);
  auto later = NewSingleInstance(dir_);
  EXPECT_EQ(later->TryLock().value_or(false), true);
}

// A process that holds the lock may not listen yet: a later one waits for
// it to answer before handing anything over.
TEST_F(SingleInstanceTest, ALaterProcessWaitsUntilTheOwnerListens) {
  // Someone holds the lock but does not listen yet.
  int held = open((dir_ + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  auto later = NewSingleInstance(dir_);
  EXPECT_FALSE(*later->TryLock());
  EXPECT_FALSE(later->WaitForOwner(100ms));

  std::atomic<bool> answered{false};
  std::thread waiting([&] { answered = later->WaitForOwner(20s); });
  // The holder turns out to be an owner that took a moment to listen.
  close(held);
  auto owner = NewSingleInstance(dir_);
  ASSERT_TRUE(*owner->TryLock());
  std::vector<std::string> got;
  std::mutex mu;
  std::condition_variable cv;
  owner->OnFileReceived([&](const std::string& p) {
    std::lock_guard lk(mu);
    got.push_back(p);
    cv.notify_all();
  });
  waiting.join();
  EXPECT_TRUE(answered);
  ASSERT_TRUE(later->SendFilePath("/home/me/a.html"));
  std::unique_lock lk(mu);
  ASSERT_TRUE(cv.wait_for(lk, 10s, [&] { return !got.empty(); }));
  EXPECT_EQ(got, std::vector<std::string>{"/home/me/a.html"});
  lk.unlock();
  owner->Unlock();
}

TEST_F(SingleInstanceTest, StaleFilesAreClearedAndTheNewcomerOwns) {
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  struct Case {
    const char* name;
    std::string lock_content;
    bool leave_sock;
  } cases[] = {
      {"dead pid and leftover sock", std::to_string(dead) + "\n", true},
      {"live pid that does not answer", std::to_string(getppid()) + "\n", true},
      {"unreadable pid", "not a number\n", true},
      {"no lock file, leftover sock", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.lock_content.empty()) std::ofstream(dir_ + "/lock") << c.lock_content;
    if (c.leave_sock) {
      // A bound socket that was closed leaves its file behind, as a crash does.
      int s = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      snprintf(a.sun_path, sizeof a.sun_path, "%s/sock", dir_.c_str());
      ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      close(s);
    }
    auto guard = NewSingleInstance(dir_);
    auto r = guard->TryLock();
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_TRUE(*r);
    EXPECT_EQ(SingleInstanceSlurp(dir_ + "/lock"), std::to_string(getpid()) + "\n");
    EXPECT_EQ(guard->SendCommand("x").value_or("?"), "starting");
    guard->Unlock();
  }
}

TEST_F(SingleInstanceTest, CommandFramesAndTheirAnswers) {
  auto owner = NewSingleInstance(dir_);
  ASSERT_TRUE(owner->TryLock().value_or(false));
  owner->OnCommand([](std::string_view cmd) -> std::string {
    if (cmd == "multi") return "one\ntwo\rthree\x7f";
    return "got " + std::to_string(cmd.size()) + ":" + std::string(cmd.substr(0, 8));
  });
  const std::string max(4096, 'a');
  struct Case {
    const char* name;
    std::string frame;
    std::string answer;
  } cases[] = {
      {"plain", std::string("\0status\n", 8), "got 6:status\n"},
      {"exactly 4096 bytes", std::string(1, '\0') + max + "\n", "got 4096:aaaaaaaa\n"},
      {"4097 bytes", std::string(1, '\0') + max + "a\n", "refused malformed command\n"},
      {"tab", std::string("\0a\tb\n", 5), "refused malformed command\n"},
      {"non-ASCII", std::string("\0caf\xc3\xa9\n", 8), "refused malformed command\n"},
      {"empty", std::string("\0\n", 2), "refused malformed command\n"},
      {"no line feed", std::string("\0open", 5), "refused malformed command\n"},
      {"answer with control characters", std::string("\0multi\n", 7), "one two three \n"},
      {"bytes after the line feed are ignored", std::string("\0ok\nextra", 9), "got 2:ok\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(RawExchange(c.frame), c.answer) << c.name;
}

TEST_F(SingleInstanceTest, ClientChecksTheCommandAndTheAnswer) {
  auto owner = NewSingleInstance(dir_);
  ASSERT_TRUE(owner->TryLock().value_or(false));
  EXPECT_EQ(owner->SendCommand("early").value_or("?"), "starting");  // not remembered
  std::mutex mu;
  std::vector<std::string> seen;
  owner->OnCommand([&](std::string_view cmd) {
    std::lock_guard l(mu);
    seen.emplace_back(cmd);
    return std::string(2000, 'y');  // longer than a client reads
  });
  for (std::string bad : {std::string(), std::string(4097, 'a'), std::string("a\nb"), std::string("a\0b", 3)}) {
    auto r = owner->SendCommand(bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "a command is one line of at most 4096 bytes");
  }
  EXPECT_FALSE(owner->SendCommand("long answer").has_value());
  std::lock_guard l(mu);
  EXPECT_EQ(seen, std::vector<std::string>{"long answer"});
}

TEST_F(SingleInstanceTest, FilePathsQueueUntilACallbackIsRegistered) {
  auto owner = NewSingleInstance(dir_);
  ASSERT_TRUE(owner->TryLock().value_or(false));
  auto client = NewSingleInstance(dir_);
  std::string long_path = "/" + std::string(70000, 'p');
  // With no callback yet the paths can only be queued. The owner serves
  // each connection on a task of its own, so each path is let arrive before
  // the next is sent.
  size_t sent = 0;
  for (const std::string& p : {std::string("/first/doc.html"), std::string("/second/doc.html"), long_path}) {
    ASSERT_TRUE(client->SendFilePath(p).has_value());
    ++sent;
    for (int i = 0; i < 2000 && owner->PendingFilePaths() < sent; ++i) std::this_thread::sleep_for(10ms);
  }
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> got;
  owner->OnFileReceived([&](const std::string& p) {
    std::lock_guard l(mu);
    got.push_back(p);
    cv.notify_all();
  });
  {
    // The queue is delivered on this task before OnFileReceived returns.
    std::lock_guard l(mu);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "/first/doc.html");
    EXPECT_EQ(got[1], "/second/doc.html");
    EXPECT_EQ(got[2], long_path.substr(0, 65536));  // cut at the frame limit
  }
  ASSERT_TRUE(client->SendFilePath("/third.html").has_value());
  std::unique_lock l(mu);
  ASSERT_TRUE(cv.wait_for(l, 20s, [&] { return got.size() == 4; }));
  EXPECT_EQ(got[3], "/third.html");
}

TEST_F(SingleInstanceTest, ASilentConnectionIsClosedWithoutEffectAndBlocksNoOne) {
  auto owner = NewSingleInstance(dir_);
  ASSERT_TRUE(owner->TryLock().value_or(false));
  std::atomic<int> files{0};
  owner->OnFileReceived([&](const std::string&) { ++files; });
  owner->OnCommand([](std::string_view) { return std::string("ok"); });
  auto fd = ConnectUnix(dir_ + "/sock", 1000ms);
  ASSERT_TRUE(fd.has_value());
  ScopedFd silent(*fd);
  ASSERT_EQ(ReadExactBy(silent.get(), 27, DeadlineIn(2s)).value_or(""), kInstanceBanner);
  EXPECT_EQ(owner->SendCommand("meanwhile").value_or("?"), "ok");
  // The owner gives up on the frame after its 5 seconds and closes.
  char b;
  auto n = ReadSomeBy(silent.get(), &b, 1, DeadlineIn(30s));
  ASSERT_TRUE(n.has_value()) << n.error().message();
  EXPECT_EQ(*n, 0u);
  EXPECT_EQ(files.load(), 0);
}

TEST_F(SingleInstanceTest, APeerWithAWrongBannerIsNotAnInstance) {
  std::string sock = dir_ + "/sock";
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", sock.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(s, 8), 0);
  std::string received;
  std::thread fake([&] {
    for (int i = 0; i < 2; ++i) {
      int c = accept(s, nullptr, nullptr);
      (void)!write(c, "FERNWICK-SINGLE-INSTANCE-2\n", 27);
      char buf[256];
      ssize_t n;
      while ((n = read(c, buf, sizeof buf)) > 0) received.append(buf, n);
      close(c);
    }
  });
  auto client = NewSingleInstance(dir_);
  std::string want = "peer on " + sock + " is not an fernwick instance";
  auto cmd = client->SendCommand("status");
  ASSERT_FALSE(cmd.has_value());
  EXPECT_EQ(cmd.error().message(), want);
  auto file = client->SendFilePath("/doc.html");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message(), want);
  fake.join();
  close(s);
  EXPECT_EQ(received, "");
}

TEST_F(SingleInstanceTest, NoOwnerGivesConnectErrors) {
  auto client = NewSingleInstance(dir_);
  auto r = client->SendCommand("status");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(base::kNotExist)) << r.error().message();
}

}  // namespace
}  // namespace fernwick::platform
