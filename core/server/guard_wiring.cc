// What the document server keeps for the data-loss guard: the page hash the
// guard last saw per history key, the kept version of replaced bytes, and
// the hand-over of every write to the guard's per-page queue.
#include <mutex>

#include "core/server/server.h"
#include "core/versions/keys.h"
#include "core/versions/store.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::server {

namespace {

// Pages that can hold data the guard watches.
bool GuardedPage(std::string_view path) {
  std::string ext = base::ToLower(base::filepath::Ext(path));
  return ext == ".html" || ext == ".fernwick";
}

}  // namespace

std::string Server::GuardSeenHash(const std::string& key) const {
  std::lock_guard lock(guard_seen_mu_);
  auto it = guard_seen_.find(key);
  return it == guard_seen_.end() ? "" : it->second;
}

base::Result<std::string> Server::KeepVersion(std::string_view key, std::string_view path, std::string_view bytes) {
  if (!versions_) return base::Fail("server: no version store");
  const std::string want = versions::Hash(bytes);
  auto holding = [&]() -> base::Result<std::string> {
    auto recent = TRY(versions_->Recent(key, path, 3));
    for (const auto& e : recent) {
      auto got = versions_->Read(key, path, e.name);
      if (got && versions::Hash(*got) == want) return e.name;
    }
    return std::string();
  };
  std::string name = TRY(holding());
  if (!name.empty()) return name;
  TRY(versions_->Backup(key, path, bytes));
  name = TRY(holding());
  if (name.empty()) return base::Fail(fmt::format("no version of {} holds the kept bytes", path));
  return name;
}

void Server::ObserveWrite(const std::shared_ptr<session::File>& doc, const std::string& key, std::string before,
                          std::string provenance, std::string after, std::optional<WriteProof> proof) {
  if (key.empty() || !GuardedPage(doc->Path())) return;
  {
    std::lock_guard lock(guard_seen_mu_);
    guard_seen_[key] = versions::Hash(after);
  }
  if (!guard_observe_) return;
  GuardObservation obs{doc->Path(), std::move(before), std::move(after), std::move(provenance), proof.value_or(WriteProof{}),
                       key};
  auto observe = guard_observe_;
  guard_queue_.Do(key, [observe, obs = std::move(obs)] { observe(obs); });
}

}  // namespace fernwick::server
