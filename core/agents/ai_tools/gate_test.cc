#include "core/agents/ai_tools/gate.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "core/agents/git_read/branches.h"
#include "core/agents/git_read/commits.h"
#include "core/agents/git_read/errors.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/process.h"

namespace fernwick::aitools {
namespace {

namespace fp = base::filepath;

int Threads() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory();
  return n;
}

TEST(Gate, OneJobPerFolderTwoInAll) {
  Gate gate;
  std::atomic<int> running{0}, most{0}, same_folder{0}, most_same{0};
  std::vector<std::thread> jobs;
  for (int i = 0; i < 6; ++i) {
    jobs.emplace_back([&, i] {
      const std::string folder = i % 2 ? "/a" : "/b" + std::to_string(i);
      auto st = gate.Do(base::Background(), folder, [&](const base::Context&, const Keep&) {
        const int now = ++running;
        int m = most.load();
        while (now > m && !most.compare_exchange_weak(m, now)) {}
        if (folder == "/a") {
          const int s = ++same_folder;
          int ms = most_same.load();
          while (s > ms && !most_same.compare_exchange_weak(ms, s)) {}
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (folder == "/a") --same_folder;
        --running;
        return base::Ok();
      });
      EXPECT_TRUE(st.has_value());
    });
  }
  for (auto& t : jobs) t.join();
  EXPECT_EQ(most.load(), 2);
  EXPECT_EQ(most_same.load(), 1);

  // A caller whose context ends while it waits gets its error and no job.
  base::Context held = base::WithCancel(base::Background());
  std::promise<void> entered;
  std::thread holder([&] {
    (void)gate.Do(base::Background(), "/c", [&](const base::Context&, const Keep&) {
      entered.set_value();
      held.Wait();
      return base::Ok();
    });
  });
  entered.get_future().wait();
  base::Context waiting = base::WithTimeout(base::Background(), std::chrono::milliseconds(50));
  bool ran = false;
  auto st = gate.Do(waiting, "/c", [&](const base::Context&, const Keep&) {
    ran = true;
    return base::Ok();
  });
  EXPECT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Is(base::kTimeout));
  EXPECT_FALSE(ran);
  held.Cancel();
  holder.join();
}

// Opens the pipes for writing, over and over once started, so that a read
// blocked on one (or blocking later) gets an empty file and goes on.
class PipeFeeder {
 public:
  explicit PipeFeeder(std::vector<std::string> pipes) : pipes_(std::move(pipes)) {}
  ~PipeFeeder() {
    Start();
    stop_ = true;
    thread_.join();
  }
  void Start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
      while (!stop_) {
        for (const auto& p : pipes_) {
          const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }

 private:
  const std::vector<std::string> pipes_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Reads blocked inside libgit2 (on a pipe that the repository's config
// includes) keep their slots past the time limit, so a third read waits
// instead of starting a third reader.
TEST(Gate, SlowReadsHoldTheirSlotsPastTheLimit) {
  base::ScopedTempDir tmp;
  std::vector<std::string> folders, pipes;
  for (int i = 0; i < 3; ++i) {
    const std::string dir = tmp.Sub("r" + std::to_string(i));
    ASSERT_TRUE(base::MkdirAll(dir).has_value());
    base::ProcessOptions opts;
    opts.dir = dir;
    opts.env = std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}, {"HOME", tmp.path()},
                                                  {"GIT_CONFIG_NOSYSTEM", "1"}};
    for (auto argv : std::vector<std::vector<std::string>>{
             {"git", "init", "-q", "-b", "main"},
             {"git", "-c", "user.name=A", "-c", "user.email=a@x", "commit", "-q", "--allow-empty", "-m", "x"}}) {
      opts.argv = argv;
      auto r = base::Run(opts, "", std::chrono::seconds(30));
      ASSERT_TRUE(r && r->status.ok()) << (r ? r->err : r.error().message());
    }
    pipes.push_back(tmp.Sub("included-" + std::to_string(i)));
    ASSERT_EQ(::mkfifo(pipes.back().c_str(), 0600), 0);
    opts.argv = {"git", "config", "include.path", pipes.back()};
    auto r = base::Run(opts, "", std::chrono::seconds(30));
    ASSERT_TRUE(r && r->status.ok());
    folders.push_back(dir);
  }
  Gate gate;
  PipeFeeder feeder(pipes);  // outlives the pool, whose end waits for its readers
  gitread::Pool pool(4);
  struct FeedOnExit {
    PipeFeeder& f;
    ~FeedOnExit() { f.Start(); }
  } feed_on_exit{feeder};
  // A first read starts whatever helper threads reading keeps (timers).
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("plain")).has_value());
  (void)gitread::Branches(pool, base::Background(), tmp.Sub("plain"));
  const int before = Threads();
  std::vector<std::future<base::Status>> calls;
  for (const auto& f : folders)
    calls.push_back(std::async(std::launch::async, [&gate, &pool, f] {
      return gate.Do(base::Background(), f, [&pool, f](const base::Context& c, const Keep& keep) -> base::Status {
        auto log = gitread::Log(pool, c, f, "main", "main", 10, keep);
        if (!log) return std::unexpected(log.error());
        return base::Ok();
      });
    }));
  // Past the 20-second limit: two callers were told the read took too long.
  std::this_thread::sleep_for(gitread::kTimeLimit + std::chrono::seconds(3));
  int too_slow = 0, waiting = -1;
  for (int i = 0; i < 3; ++i) {
    if (calls[i].wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      waiting = i;
      continue;
    }
    auto st = calls[i].get();
    EXPECT_TRUE(!st && st.error().Is(gitread::kTooSlow)) << (st ? "ok" : st.error().message());
    ++too_slow;
  }
  EXPECT_EQ(too_slow, 2);
  ASSERT_GE(waiting, 0);
  // Left: the waiting caller's thread and at most two readers.
  EXPECT_LE(Threads() - before, 3);
  EXPECT_EQ(pool.Running(), 2u);

  // Fed (an empty include), the blocked readers finish and free the slots;
  // the third read runs.
  feeder.Start();
  auto last = calls[waiting].get();
  EXPECT_TRUE(last.has_value()) << last.error().message();
}

}  // namespace
}  // namespace fernwick::aitools
