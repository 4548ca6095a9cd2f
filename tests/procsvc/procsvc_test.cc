// Process-level tests of the single-instance guard and the peer-account
// check: owners elected among processes started together, a crashed owner
// replaced, the channel used across processes, and clients of another
// account (run through setpriv as "nobody"; those tests need root).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/system/peer_check/owned_by.h"
#include "core/system/peer_check/peer_check.h"
#include "core/system/platform/single_instance.h"
#include "core/system/platform/socket_io.h"

namespace {

using namespace std::chrono_literals;

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A running helper with a pipe to its standard input and from its output.
class Child {
 public:
  Child(const std::vector<std::string>& args, bool as_nobody) {
    std::vector<std::string> argv;
    if (as_nobody) argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    argv.push_back(PROCSVC_HELPER);
    argv.insert(argv.end(), args.begin(), args.end());
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      std::vector<char*> cargv;
      for (auto& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      execvp(cargv[0], cargv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Child() {
    CloseStdin();
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The next line of output without its line feed; "" at the end or after a
  // minute of silence (a guard against a hang, not a timing check).
  std::string ReadLine() {
    while (true) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 60'000) != 1) return "";
      char b[512];
      ssize_t n = read(out_, b, sizeof b);
      if (n <= 0) return "";
      buf_.append(b, static_cast<size_t>(n));
    }
  }
  void CloseStdin() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  // Exit status (as waitpid gives it).
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return status;
  }
  void Kill() {
    kill(pid_, SIGKILL);
    Wait();
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool waited_ = false;
  std::string buf_;
};

// Runs the helper to the end and gives its first output line.
std::string RunHelper(const std::vector<std::string>& args, bool as_nobody = false) {
  Child c(args, as_nobody);
  std::string line = c.ReadLine();
  c.Wait();
  return line;
}

bool CanRunAsNobody(std::string* why) {
  if (geteuid() != 0) {
    *why = "running a client as another account needs root";
    return false;
  }
  if (system("command -v setpriv >/dev/null 2>&1") != 0) {
    *why = "setpriv is not installed";
    return false;
  }
  // Root of a user namespace that maps no other account cannot become one.
  if (system("setpriv --reuid=65534 --regid=65534 --clear-groups true >/dev/null 2>&1") != 0) {
    *why = "this root cannot become another account (a user namespace that maps only itself?)";
    return false;
  }
  return true;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fw-procsvc-XXXXXX";
    dir_ = mkdtemp(tmpl);
    chmod(dir_.c_str(), 0755);  // reachable by the other account's clients
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string NewConfigDir(const std::string& name) {
    std::string d = dir_ + "/" + name;
    mkdir(d.c_str(), 0755);
    return d;
  }
  std::string dir_;
};

TEST_F(ProcessTest, ProcessesStartedTogetherElectExactlyOneOwner) {
  const int kRounds = 20, kProcs = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::string cfg = NewConfigDir("round" + std::to_string(round));
    std::vector<std::unique_ptr<Child>> kids;
    for (int i = 0; i < kProcs; ++i) kids.push_back(std::make_unique<Child>(std::vector<std::string>{"owner", cfg}, false));
    int owners = 0;
    pid_t owner_pid = 0;
    for (auto& k : kids) {
      std::string line = k->ReadLine();
      ASSERT_TRUE(line == "owner" || line == "not-owner") << line;
      if (line == "owner") {
        ++owners;
        owner_pid = k->pid();
      }
    }
    ASSERT_EQ(owners, 1);
    // The losers have ended without touching the owner's files.
    for (auto& k : kids) {
      if (k->pid() != owner_pid) {
        EXPECT_EQ(k->Wait(), 0);
      }
    }
    EXPECT_EQ(Slurp(cfg + "/lock"), std::to_string(owner_pid) + "\n");
    EXPECT_EQ(fernwick::platform::NewSingleInstance(cfg)->SendCommand("ping").value_or("?"), "echo ping");
    for (auto& k : kids) k->CloseStdin();
    for (auto& k : kids) {
      if (k->pid() == owner_pid) {
        EXPECT_EQ(k->Wait(), 0);
      }
    }
    EXPECT_FALSE(Exists(cfg + "/sock"));
    EXPECT_FALSE(Exists(cfg + "/lock"));
  }
}

TEST_F(ProcessTest, ACrashedOwnerLeavesFilesThatTheNextOneClears) {
  std::string cfg = NewConfigDir("cfg");
  Child first({"owner", cfg}, false);
  ASSERT_EQ(first.ReadLine(), "owner");
  pid_t dead = first.pid();
  first.Kill();
  ASSERT_TRUE(Exists(cfg + "/sock"));
  ASSERT_EQ(Slurp(cfg + "/lock"), std::to_string(dead) + "\n");
  EXPECT_FALSE(fernwick::platform::NewSingleInstance(cfg)->SendCommand("ping").has_value());

  Child second({"owner", cfg}, false);
  ASSERT_EQ(second.ReadLine(), "owner");
  EXPECT_EQ(Slurp(cfg + "/lock"), std::to_string(second.pid()) + "\n");
  EXPECT_EQ(RunHelper({"send", cfg, "status"}), "echo status");
}

TEST_F(ProcessTest, ChannelAcrossProcesses) {
  std::string cfg = NewConfigDir("cfg");
  Child owner({"owner", cfg}, false);
  ASSERT_EQ(owner.ReadLine(), "owner");
  EXPECT_EQ(RunHelper({"owner", cfg}), "not-owner");
  EXPECT_EQ(RunHelper({"send", cfg, "open-dashboard"}), "echo open-dashboard");
  EXPECT_EQ(RunHelper({"send", cfg, "a\tb"}), "refused malformed command");  // the owner refuses it
  EXPECT_EQ(RunHelper({"send", cfg, std::string(4097, 'x')}),
            "error: a command is one line of at most 4096 bytes");  // the client refuses it
  EXPECT_EQ(RunHelper({"sendfile", cfg, "/docs/page one.html"}), "sent");
  EXPECT_EQ(owner.ReadLine(), "file /docs/page one.html");
}

TEST_F(ProcessTest, CommandsOfAnotherAccountAreRefusedAndTheirPathsDropped) {
  std::string why;
  if (!CanRunAsNobody(&why)) GTEST_SKIP() << why;
  std::string cfg = NewConfigDir("cfg");
  Child owner({"owner", cfg}, false);
  ASSERT_EQ(owner.ReadLine(), "owner");
  // Open the socket to everyone so that the other account can reach the
  // owner at all (the owner makes it 0600).
  ASSERT_EQ(chmod((cfg + "/sock").c_str(), 0666), 0);

  EXPECT_EQ(RunHelper({"send", cfg, "quit"}, true), "refused the command did not come from this user");
  EXPECT_EQ(RunHelper({"send", cfg, "a\tb"}, true), "refused malformed command");
  EXPECT_EQ(RunHelper({"sendfile", cfg, "/from-nobody.html"}, true), "sent");
  EXPECT_EQ(RunHelper({"sendfile", cfg, "/from-owner-account.html"}), "sent");
  EXPECT_EQ(owner.ReadLine(), "file /from-owner-account.html");
}

TEST_F(ProcessTest, PeerCheckClosesConnectionsOfAnotherAccountUnanswered) {
  std::string why;
  if (!CanRunAsNobody(&why)) GTEST_SKIP() << why;
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    bool v6 = std::string(host) == "::1";
    int l = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage ss{};
    socklen_t len;
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    }
    ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&ss), len), 0);
    ASSERT_EQ(listen(l, 64), 0);
    getsockname(l, reinterpret_cast<sockaddr*>(&ss), &len);
    int port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);

    std::mutex mu;
    std::vector<std::string> lines;
    fernwick::peeruid::PeerCheck check(fernwick::peeruid::SelfAccount(), {}, [&](std::string_view line) {
      std::lock_guard g(mu);
      lines.emplace_back(line);
    });
    int admitted = 0;
    std::thread server([&] {
      while (true) {
        auto fd = check.Accept(l);
        if (!fd) return;  // the listener was shut down
        ++admitted;
        (void)!send(*fd, "hello\n", 6, MSG_NOSIGNAL);
        close(*fd);
      }
    });

    const int kRefused = 7;
    for (int i = 0; i < kRefused; ++i) EXPECT_EQ(RunHelper({"tcp", host, std::to_string(port)}, true), "bytes 0");
    EXPECT_EQ(RunHelper({"tcp", host, std::to_string(port)}), "bytes 6");
    shutdown(l, SHUT_RDWR);
    server.join();
    close(l);

    EXPECT_EQ(admitted, 1);
    std::string to = v6 ? "[::1]:" + std::to_string(port) : "127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(lines.size(), 5u);  // two more were suppressed within 10 seconds
    for (const auto& line : lines) {
      EXPECT_EQ(line.rfind(std::string("Refused loopback connection from ") + (v6 ? "[::1]:" : "127.0.0.1:"), 0), 0u)
          << line;
      EXPECT_TRUE(line.ends_with(" to " + to + ": peer is not this account")) << line;
    }
  }
}

}  // namespace
