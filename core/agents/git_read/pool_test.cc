#include "core/agents/git_read/pool.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <memory>

#include "core/agents/git_read/git_glue.h"
#include "lib/base/file_util.h"

namespace fernwick::gitread {
namespace {

// A read stuck in an open of a pipe that nobody ever writes to, as libgit2
// would be on a pipe it was led to, is broken off once its context ends or
// the pool closes: the open fails, what the read holds is let go and its
// place in the pool comes back. Both a plain open and libgit2's own.
TEST(Pool, AReadBlockedOnAPipeIsBrokenOff) {
  EnsureLibrary();
  struct Case {
    const char* name;
    bool by_close;
    bool libgit2;
  } cases[] = {{"the context ends", false, false},
               {"the pool closes", true, false},
               {"the context ends, libgit2 waits", false, true},
               {"the pool closes, libgit2 waits", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::ScopedTempDir tmp;
    const std::string pipe = tmp.Sub("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    Pool pool(1);
    std::promise<void> let_go;
    std::shared_ptr<void> held(nullptr, [&let_go](void*) { let_go.set_value(); });
    auto failed = std::make_shared<std::promise<bool>>();
    base::Context ctx = base::WithCancel(base::Background());
    const bool libgit2 = c.libgit2;
    ASSERT_TRUE(pool.Run(c.by_close ? base::Background() : ctx, [pipe, failed, libgit2, held = std::move(held)] {
      if (libgit2) {
        git_config* config = nullptr;
        const int rc = git_config_open_ondisk(&config, pipe.c_str());
        git_config_free(config);
        failed->set_value(rc < 0);
        return;
      }
      const int fd = ::open(pipe.c_str(), O_RDONLY | O_CLOEXEC);
      const int err = fd < 0 ? errno : 0;
      if (fd >= 0) ::close(fd);
      failed->set_value(err == EINTR);
    }));
    if (c.by_close) {
      pool.Close();
    } else {
      ctx.Cancel();
      let_go.get_future().wait();
    }
    EXPECT_TRUE(failed->get_future().get());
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
