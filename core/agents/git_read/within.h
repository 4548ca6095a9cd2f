// Within: one git read on a freshly opened repository, on a thread of the
// pool, under the 20-second limit. The caller waits at most until the
// limit (or its own context) ends; a read still running then is broken off
// by the pool (see pool.h) and its result dropped, and whatever it was
// given to hold (keep) is let go only once it has returned.
#pragma once

#include <git2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/agents/git_read/errors.h"
#include "core/agents/git_read/pool.h"
#include "core/agents/git_read/repository.h"
#include "lib/base/chan.h"
#include "lib/base/context.h"

namespace fernwick::gitread {

// Held by a read until it has really ended (a gate's slots, for one).
using Keep = std::shared_ptr<const void>;

inline constexpr std::chrono::seconds kTimeLimit{20};

// ErrTooSlow when ctx ended by its deadline, else ctx's own error.
base::Error Stopped(const base::Context& ctx);

// Runs op(derived context, repository) for folder. Results: the derived
// context's end gives Stopped; an error that comes after it ended too; an
// error of a missing object ErrMissingObjects; otherwise op's result.
template <typename T>
base::Result<T> Within(Pool& pool, const base::Context& ctx, const std::string& folder, Keep keep,
                       std::function<base::Result<T>(const base::Context&, git_repository*)> op,
                       std::chrono::steady_clock::duration limit = kTimeLimit) {
  const base::Context derived = base::WithTimeout(ctx, limit);
  auto results = std::make_shared<base::Chan<base::Result<T>>>(1);
  const bool started = pool.Run(derived, [derived, folder, results, keep = std::move(keep), op = std::move(op)] {
    base::Result<T> r = [&]() -> base::Result<T> {
      auto repo = TRY(OpenRepository(derived, folder));
      return op(derived, repo.get());
    }();
    results->TrySend(std::move(r));
  });
  auto done = [&](base::Result<T> r) {
    derived.Cancel();
    return r;
  };
  if (!started)
    return done(std::unexpected(derived.Done() ? Stopped(derived) : base::Error("gitread: the reader is closed",
                                                                               base::kClosed)));
  std::optional<base::Result<T>> got = results->Recv(derived);
  if (!got) got = results->TryRecv();
  if (!got) return done(std::unexpected(Stopped(derived)));
  if (!got->has_value()) {
    if (derived.Done()) return done(std::unexpected(Stopped(derived)));
    if (got->error().Is(kObjectNotFound)) return done(std::unexpected(ErrMissingObjects()));
  }
  return done(std::move(*got));
}

}  // namespace fernwick::gitread
