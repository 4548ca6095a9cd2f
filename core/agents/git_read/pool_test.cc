#include "core/agents/git_read/pool.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <memory>

#include "lib/base/file_util.h"

namespace fernwick::gitread {
namespace {

// A read stuck in an open of a pipe that nobody ever writes to, as libgit2
// would be on a pipe it was led to, is broken off once its context ends or
// the pool closes: the open fails with EINTR, what the read holds is let
// go and its place in the pool comes back.
TEST(Pool, AReadBlockedOnAPipeIsBrokenOff) {
  for (bool by_close : {false, true}) {
    SCOPED_TRACE(by_close ? "the pool closes" : "the context ends");
    base::ScopedTempDir tmp;
    const std::string pipe = tmp.Sub("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    Pool pool(1);
    std::promise<void> let_go;
    std::shared_ptr<void> held(nullptr, [&let_go](void*) { let_go.set_value(); });
    auto opened = std::make_shared<std::promise<int>>();
    base::Context ctx = base::WithCancel(base::Background());
    ASSERT_TRUE(pool.Run(by_close ? base::Background() : ctx, [pipe, opened, held = std::move(held)] {
      const int fd = ::open(pipe.c_str(), O_RDONLY | O_CLOEXEC);
      const int err = fd < 0 ? errno : 0;
      if (fd >= 0) ::close(fd);
      opened->set_value(err);
    }));
    if (by_close) {
      pool.Close();
    } else {
      ctx.Cancel();
      let_go.get_future().wait();
    }
    EXPECT_EQ(opened->get_future().get(), EINTR);
    pool.Close();
    EXPECT_EQ(pool.Running(), 0u);
  }
}

// A read that ends by itself, its context ending only afterwards (as the
// runner ends it once it has the result), is not signalled into failing,
// nor is a later read on a thread that may reuse its handle.
TEST(Pool, ReadsThatEndByThemselvesAreLeftAlone) {
  base::ScopedTempDir tmp;
  ASSERT_TRUE(base::WriteFile(tmp.Sub("f"), "x").has_value());
  Pool pool(1);
  for (int i = 0; i < 50; ++i) {
    base::Context ctx = base::WithCancel(base::Background());
    auto got = std::make_shared<std::promise<std::string>>();
    const std::string f = tmp.Sub("f");
    ASSERT_TRUE(pool.Run(ctx, [got, f] { got->set_value(base::ReadFile(f).value_or("failed")); }));
    EXPECT_EQ(got->get_future().get(), "x");
    ctx.Cancel();
  }
  pool.Close();
  EXPECT_EQ(pool.Running(), 0u);
}

}  // namespace
}  // namespace fernwick::gitread
