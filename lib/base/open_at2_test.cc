#include "lib/base/open_at2.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace base {
namespace {

namespace fs = std::filesystem;

std::atomic<int> interrupts{0};
void Interrupted(int) { interrupts.fetch_add(1); }

// Whether the thread tid waits in openat2 now (the first field of its
// syscall file is the number of the call it is in).
bool InOpenAt2(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  return (in >> number) && number == SYS_openat2;
}

// An open that waits for a FIFO's writer is interrupted by a signal whose
// handler does not restart calls; it goes on waiting, and opens once the
// writer comes.
TEST(OpenAt2, AnInterruptedOpenIsCalledAgain) {
  char tmpl[] = "/tmp/open-at2-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string fifo = std::string(tmpl) + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct sigaction on {}, was {};
  on.sa_handler = Interrupted;
  on.sa_flags = 0;  // no SA_RESTART
  ::sigemptyset(&on.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &on, &was), 0);
  interrupts = 0;

  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  int fd = -1, err = 0;
  std::thread reader([&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC;
    fd = OpenAt2(AT_FDCWD, fifo, how);
    err = errno;
    done = true;
  });
  // Each wait ends by what the reader does, not by time; the count only
  // keeps a broken wrapper from hanging the test.
  auto wait_for = [&](auto ready) {
    for (int i = 0; i < 200000 && !ready(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ready();
  };
  ASSERT_TRUE(wait_for([&] { return tid.load() != 0 && InOpenAt2(tid); }));
  ::pthread_kill(reader.native_handle(), SIGUSR1);
  // Interrupted, and then either given up (the fault) or waiting again.
  EXPECT_TRUE(wait_for([&] { return done.load() || (interrupts.load() > 0 && InOpenAt2(tid)); }));
  EXPECT_FALSE(done.load()) << "the open ended with errno " << err;
  // The writer waits for the reader's open as that waits for it.
  const int writer = done.load() ? -1 : ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  reader.join();
  EXPECT_GE(writer, 0);
  EXPECT_GE(fd, 0) << "errno " << err;
  EXPECT_GT(interrupts.load(), 0);
  if (writer >= 0) ::close(writer);
  if (fd >= 0) ::close(fd);
  ::sigaction(SIGUSR1, &was, nullptr);
  fs::remove_all(tmpl);
}

// What the kernel refuses comes back as its errno.
TEST(OpenAt2, RefusalsKeepTheirErrno) {
  char tmpl[] = "/tmp/open-at2-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::ofstream(dir + "/file") << "x";
  fs::create_symlink(dir + "/file", dir + "/link");
  struct Case {
    const char* name;
    int err;  // 0: opens
  } cases[] = {{"/file", 0}, {"/link", ELOOP}, {"/missing", ENOENT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    errno = 0;
    const int fd = OpenAt2(AT_FDCWD, dir + c.name, how);
    if (c.err == 0) {
      EXPECT_GE(fd, 0);
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, c.err);
    }
    if (fd >= 0) ::close(fd);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace base
