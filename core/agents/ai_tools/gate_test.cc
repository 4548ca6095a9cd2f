#include "core/agents/ai_tools/gate.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/agents/git_read/commits.h"
#include "core/agents/git_read/errors.h"
#include "core/agents/git_read/within.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"

namespace fernwick::aitools {
namespace {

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

// A git repository made by the git command line in dir, with one commit
// on main and the configuration settings given.
void MakeRepo(const std::string& home, const std::string& dir, const std::vector<std::string>& settings = {}) {
  ASSERT_TRUE(base::MkdirAll(dir).has_value());
  base::ProcessOptions opts;
  opts.dir = dir;
  opts.env = std::map<std::string, std::string>{
      {"PATH", "/usr/bin:/bin"}, {"HOME", home}, {"GIT_CONFIG_NOSYSTEM", "1"}};
  std::vector<std::vector<std::string>> runs = {
      {"git", "init", "-q", "-b", "main"},
      {"git", "-c", "user.name=A", "-c", "user.email=a@x", "commit", "-q", "--allow-empty", "-m", "x"}};
  for (size_t i = 0; i + 1 < settings.size(); i += 2) runs.push_back({"git", "config", settings[i], settings[i + 1]});
  for (const auto& argv : runs) {
    opts.argv = argv;
    auto r = base::Run(opts, "", std::chrono::seconds(30));
    ASSERT_TRUE(r && r->status.ok()) << (r ? r->err : r.error().message());
  }
}

base::Status LogThroughTheGate(Gate& gate, gitread::Pool& pool, const std::string& folder) {
  return gate.Do(base::Background(), folder, [&pool, folder](const base::Context& c, const Keep& keep) -> base::Status {
    auto log = gitread::Log(pool, c, folder, "main", "main", 10, keep);
    if (!log) return std::unexpected(log.error());
    return base::Ok();
  });
}

// Folders whose configuration includes a pipe are refused as they are met,
// one after another, without a reader left waiting on the pipe: reading
// goes on for a clean folder, and the pool ends at once.
TEST(Gate, FoldersThatIncludeAPipeHoldNothing) {
  base::ScopedTempDir tmp;
  Gate gate;
  gitread::Pool pool(4);
  for (int i = 0; i < 5; ++i) {
    const std::string dir = tmp.Sub("r" + std::to_string(i));
    const std::string pipe = tmp.Sub("included-" + std::to_string(i));
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    MakeRepo(tmp.path(), dir, {"include.path", pipe});
    auto st = LogThroughTheGate(gate, pool, dir);
    ASSERT_FALSE(st.has_value());
    EXPECT_TRUE(st.error().Is(gitread::kUnsupported)) << st.error().message();
  }
  MakeRepo(tmp.path(), tmp.Sub("clean"));
  auto clean = LogThroughTheGate(gate, pool, tmp.Sub("clean"));
  EXPECT_TRUE(clean.has_value()) << clean.error().message();
  pool.Close();
  EXPECT_EQ(pool.Running(), 0u);
}

// A read held inside past its time limit (here on a pipe its own work
// opens) is broken off: its caller is told it took too long, and the
// folder's slot and the shared one come back, so the next reads of the
// folder run.
TEST(Gate, AReadPastItsLimitGivesItsSlotsBack) {
  base::ScopedTempDir tmp;
  MakeRepo(tmp.path(), tmp.Sub("r"));
  const std::string pipe = tmp.Sub("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  Gate gate;
  gitread::Pool pool(4);
  for (int i = 0; i < 3; ++i) {
    auto st = gate.Do(base::Background(), tmp.Sub("r"), [&](const base::Context& c, const Keep& keep) -> base::Status {
      auto r = gitread::Within<int>(
          pool, c, tmp.Sub("r"), keep,
          [pipe](const base::Context&, git_repository*) -> base::Result<int> {
            const int fd = ::open(pipe.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return base::FailErrno("open " + pipe, errno);
            ::close(fd);
            return 0;
          },
          std::chrono::milliseconds(200));
      if (!r) return std::unexpected(r.error());
      return base::Ok();
    });
    ASSERT_FALSE(st.has_value());
    EXPECT_TRUE(st.error().Is(gitread::kTooSlow)) << st.error().message();
  }
  auto log = LogThroughTheGate(gate, pool, tmp.Sub("r"));
  EXPECT_TRUE(log.has_value()) << log.error().message();
}

}  // namespace
}  // namespace fernwick::aitools
