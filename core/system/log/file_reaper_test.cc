#include "core/system/log/file_reaper.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace fernwick::logging {
namespace {

// A pipe's reading end sees the end of input once the writing end is
// closed: what the reaper closed shows there.
struct Pipe {
  Pipe() {
    int p[2];
    EXPECT_EQ(pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
    read_end = p[0];
    write_end = p[1];
  }
  ~Pipe() { ::close(read_end); }
  bool WriterClosed(int timeout_ms) const {
    pollfd p{read_end, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return false;
    char c;
    return ::read(read_end, &c, 1) == 0;
  }
  int read_end = -1, write_end = -1;
};

TEST(FileReaper, ClosesWhatItIsGivenSoonAndAllOfItByTheTimeItGoes) {
  std::array<Pipe, 3 * FileReaper::kMaxWaiting> pipes;
  {
    FileReaper reaper;
    reaper.Close(-1);
    reaper.Close(pipes[0].write_end);
    // Closed by its thread while the reaper lives.
    EXPECT_TRUE(pipes[0].WriterClosed(60'000));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        for (size_t i = 1 + t; i < pipes.size(); i += 2) reaper.Close(pipes[i].write_end);
      });
    }
    for (auto& th : threads) th.join();
  }
  for (const auto& p : pipes) EXPECT_TRUE(p.WriterClosed(0));
}

}  // namespace
}  // namespace fernwick::logging
