// kill -9 at any moment of a loop of store writes and log appends leaves a
// store that opens and a log of whole lines.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/apps/store/activity.h"
#include "core/apps/store/ids.h"
#include "core/apps/store/open.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"

namespace fernwick::pageapps {
namespace {

constexpr const char* kCrashApp = "0123456789abcdef";

// Writes until killed; one byte on `ready` once a whole round was written.
[[noreturn]] void WriteForever(const std::string& dir, int ready) {
  auto stores = Open(dir);
  if (!stores) _exit(3);
  for (int i = 0;; ++i) {
    if (i == 2 && write(ready, "r", 1) != 1) _exit(4);
    Record r;
    r.id = i % 2 ? kCrashApp : "1111111111111111";
    r.name = fmt::format("App {}", i);
    r.owner = "yours";
    r.code.accepted = {fmt::format("{:064}", i)};
    (void)stores->apps->Put(r);
    Grant allowed = Grant::Of(kCrashApp, "ai", "", "allow");
    allowed.code = r.code.accepted[0];
    (void)stores->grants->Put(std::move(allowed));
    Activity a;
    a.kind = "command";
    a.argv = {std::string(static_cast<size_t>(i % 300), 'a')};
    (void)Log(dir, kCrashApp, a);
  }
}

TEST(Crash, KilledWritersLeaveWholeFiles) {
  base::ScopedTempDir dir;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) WriteForever(dir.path(), ready[1]);
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    usleep(static_cast<useconds_t>(round * 3000));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;

    auto stores = Open(dir.path());
    ASSERT_TRUE(stores) << stores.error().message();
    EXPECT_FALSE(stores->apps->List().empty());
    std::string log = base::ReadFile(base::filepath::Join(AppDir(dir.path(), kCrashApp), kActivityFile)).value_or("");
    ASSERT_FALSE(log.empty());
    ASSERT_EQ(log.back(), '\n');
    std::string_view rest = log;
    while (!rest.empty()) {
      size_t end = rest.find('\n');
      ASSERT_TRUE(json::Read(rest.substr(0, end))) << rest.substr(0, end);
      rest.remove_prefix(end + 1);
    }
    // The opening swept what an interrupted write left.
    auto entries = base::ListDir(dir.Sub("apps"));
    ASSERT_TRUE(entries);
    for (const base::DirEntry& e : *entries) {
      EXPECT_FALSE(e.name.starts_with(".")) << e.name;
    }
  }
}

}  // namespace
}  // namespace fernwick::pageapps
