#include "core/pages/live_sync/livesync.h"

#include <thread>

#include "core/data/commit_record/read.h"
#include "core/pages/live_sync/seq_file.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::livesync {

namespace {

// How often FlushOpenSheets looks whether the flushed streams closed.
constexpr auto kFlushCheck = std::chrono::milliseconds(20);

}  // namespace

std::unique_ptr<LiveSync> LiveSync::New(versions::Store* versions, logging::Logger* log, Options opts) {
  std::string seq_path = versions ? base::filepath::Join(versions->BaseDir(), kSeqFileName) : "";
  return std::unique_ptr<LiveSync>(new LiveSync(std::move(seq_path), versions, log, opts));
}

LiveSync::LiveSync(std::string seq_path, versions::Store* versions, logging::Logger* log, const Options& opts)
    : log_(log),
      hub_(std::move(seq_path), opts.hub_clock),
      watcher_(versions, log, opts.watcher),
      coord_(hub_, watcher_) {
  watcher_.SetPublisher(&coord_);
  if (opts.janitor) hub_.StartJanitor();
}

LiveSync::~LiveSync() { Shutdown(); }

std::shared_ptr<SiteLink> LiveSync::ForSite(server::Server& srv) { return std::make_shared<SiteLink>(hub_, watcher_, coord_, srv); }

void LiveSync::FlushOpenSheets(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  auto reached = hub_.SendFlush([](const std::string& path) {
    auto bytes = base::ReadFile(path);
    return bytes && commitrecord::Ordered(*bytes);
  });
  while (hub_.AnyOpen(reached) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kFlushCheck);
}

void LiveSync::Shutdown() {
  hub_.Shutdown();
  watcher_.Shutdown();
}

}  // namespace fernwick::livesync
