#include "core/system/peer_check/socket_holders.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/system/peer_check/peer_process.h"
#include "lib/base/file_util.h"

namespace fernwick::peeruid {
namespace {

namespace fs = std::filesystem;

// A process table folder of its own: each process's descriptors are links
// to what they hold, as /proc shows them.
struct FakeProc {
  base::ScopedTempDir dir{"fw-peeruid-proc-"};
  void Process(pid_t pid, const std::string& name, const std::vector<std::string>& targets) {
    fs::create_directories(dir.Sub(fmt::format("{}/fd", pid)));
    std::ofstream(dir.Sub(fmt::format("{}/comm", pid))) << name << "\n";
    for (size_t i = 0; i < targets.size(); ++i)
      fs::create_symlink(targets[i], dir.Sub(fmt::format("{}/fd/{}", pid, i)));
  }
};

TEST(SocketHoldersTest, FindsTheHolderOfASocketAmongTheTables) {
  FakeProc proc;
  proc.Process(10, "browser", {"/dev/null", "socket:[501]", "pipe:[7]", "socket:[502]"});
  proc.Process(20, "flood", {"socket:[601]", "socket:[602]", "anon_inode:[eventfd]"});
  proc.Process(30, "quiet", {});
  std::filesystem::create_directories(proc.dir.Sub("self"));  // not a process id
  SocketHolders holders(proc.dir.path());
  struct Case {
    uint64_t inode;
    std::optional<Holder> want;
  } cases[] = {
      {502, Holder{10, "browser"}},
      {601, Holder{20, "flood"}},
      {602, Holder{20, "flood"}},  // noted at the walk that found 601
      {501, Holder{10, "browser"}},
      {7, std::nullopt},  // a pipe, not a socket
      {999, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(holders.Find(c.inode), c.want) << c.inode;
  // A socket made after the walks is found by walking again.
  fs::create_symlink("socket:[603]", proc.dir.Sub("20/fd/9"));
  EXPECT_EQ(holders.Find(603), (Holder{20, "flood"}));
}

TEST(SocketHoldersTest, AProcessNotFoundBeforeIsLookedForAmongTheNewestFirst) {
  // A socket held by two processes (a child keeps its parent's) is named
  // by the one started last: the walk past the recent ones goes from the
  // newest process down. Ids wrap around: the newest is the last one given
  // (the load line's end), not the highest.
  struct Case {
    const char* loadavg;  // nullptr: none
    pid_t want;
  } cases[] = {
      {nullptr, 4100},
      {"0.10 0.20 0.30 1/200 4100\n", 4100},
      {"0.10 0.20 0.30 1/200 500\n", 300},
      {"0.10 0.20 0.30 1/200 100\n", 7},
  };
  for (const auto& c : cases) {
    FakeProc proc;
    proc.Process(7, "init", {"socket:[701]"});
    proc.Process(300, "shell", {"socket:[701]"});
    proc.Process(4100, "command", {"socket:[701]"});
    if (c.loadavg) std::ofstream(proc.dir.Sub("loadavg")) << c.loadavg;
    SocketHolders holders(proc.dir.path());
    auto found = holders.Find(701);
    EXPECT_EQ(found ? found->pid : 0, c.want) << (c.loadavg ? c.loadavg : "no load line");
  }
}

TEST(SocketHoldersTest, FindsTheProcessAtTheFarEndOfARealConnection) {
  int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(l, 16), 0);
  socklen_t len = sizeof a;
  getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  // A child connects and waits until told to end.
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(hold[1]);
    int c = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(1);
    char b;
    (void)!read(hold[0], &b, 1);
    _exit(0);
  }
  close(hold[0]);
  int server = accept(l, nullptr, nullptr);
  ASSERT_GE(server, 0);
  sockaddr_storage ls{}, rs{};
  socklen_t ll = sizeof ls, rl = sizeof rs;
  getsockname(server, reinterpret_cast<sockaddr*>(&ls), &ll);
  getpeername(server, reinterpret_cast<sockaddr*>(&rs), &rl);
  auto local = EndpointFromSockaddr(reinterpret_cast<sockaddr*>(&ls), ll);
  auto remote = EndpointFromSockaddr(reinterpret_cast<sockaddr*>(&rs), rl);
  SocketHolders holders;
  auto found = PeerProcess(*local, *remote, holders);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->pid, child);
  EXPECT_EQ(ShareKey(local->ToString(), remote->ToString(), holders),
            fmt::format("process {} ({})", child, found->name));
  // The accepting side's own socket is this process's.
  auto mirror = PeerProcess(*remote, *local, holders);
  ASSERT_TRUE(mirror.has_value());
  EXPECT_EQ(mirror->pid, getpid());
  // Nobody at the far end: the share is the address's.
  EXPECT_EQ(ShareKey(local->ToString(), "127.0.0.1:1", holders), "127.0.0.1");
  close(hold[1]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(server);
  close(l);
}

}  // namespace
}  // namespace fernwick::peeruid
