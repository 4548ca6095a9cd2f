// The document server's side of the data-loss guard: every write of a page
// is handed to the guard on the page's queue, a page changed while nobody
// watched is caught up before it is served, the guard reads and keeps
// versions through the page's history, raised and resolved events are told
// to the open tabs, and a person's choice is worked out on the page's guard
// queue and then written under the document's write lock.
#include <future>
#include <mutex>

#include "core/dataguard/fire_rule.h"
#include "core/dataguard/guard.h"
#include "core/dataguard/guard_errors.h"
#include "core/dataguard/island.h"
#include "core/dataguard/island_extractor.h"
#include "core/server/data_write.h"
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

// How many recent versions the guard looks through for older content.
constexpr int64_t kGuardHistoryDepth = 20;

// The guard's view of one page's version history.
class GuardHistory : public dataguard::HistoryReader {
 public:
  GuardHistory(versions::Store* store, std::string key, std::string path)
      : store_(store), key_(std::move(key)), path_(std::move(path)) {}

  base::Result<std::string> Keep(std::string_view bytes) override {
    if (!store_) return base::Fail("server: no version store");
    auto kept = TRY(store_->Keep(key_, path_, bytes));
    return kept.name;
  }
  std::optional<std::string> NewestDifferingFrom(std::string_view hash) override {
    if (!store_) return std::nullopt;
    auto recent = store_->Recent(key_, path_, kGuardHistoryDepth);
    if (!recent) {
      std::fprintf(stderr, "dataguard: could not list versions for %s: %s\n", path_.c_str(),
                   recent.error().message().c_str());
      return std::nullopt;
    }
    for (const auto& e : *recent) {
      auto bytes = store_->Read(key_, path_, e.name);
      if (!bytes) {
        std::fprintf(stderr, "dataguard: could not read version %s of %s: %s\n", e.name.c_str(), path_.c_str(),
                     bytes.error().message().c_str());
        continue;
      }
      if (versions::Hash(*bytes) != hash) return std::move(*bytes);
    }
    return std::nullopt;
  }
  base::Status Pin(std::string_view version) override {
    if (!store_) return base::Fail("server: no version store");
    return store_->Pin(key_, path_, version);
  }

 private:
  versions::Store* store_;
  std::string key_, path_;
};

}  // namespace

void Server::InitGuard() {
  // The log outlives the site; a guard job left running at shutdown may still use it.
  auto print = [log = site_.log()](std::string_view line) {
    if (log) log->Print(line);
  };
  guard_queue_ = std::make_shared<dataguard::Queue>(dataguard::kDefaultQueueWorkers, print);
  dataguard::StateStore states([store = site_.version_store()](std::string_view key, std::string_view path) -> base::Result<std::string> {
    if (!store) return base::Fail("no version history for this file", base::kNotExist);
    return store->ExistingFolder(key, path);
  });
  guard_ = std::make_unique<dataguard::Guard>(std::move(states), std::make_shared<dataguard::IslandExtractor>());
  guard_->SetQueue(guard_queue_);
  guard_->SetLog(print);
}

void Server::NoteGuardSeen(const std::string& key, std::string hash) const {
  if (key.empty()) return;
  std::lock_guard lock(guard_seen_mu_);
  guard_seen_[key] = std::move(hash);
}

std::string Server::GuardSeenHash(const std::string& key, const std::string& path) const {
  {
    std::lock_guard lock(guard_seen_mu_);
    auto it = guard_seen_.find(key);
    if (it != guard_seen_.end()) return it->second;
  }
  auto st = guard_->store().Read(key, path);
  if (!st || st->LastSeenHash.empty()) return "";
  std::lock_guard lock(guard_seen_mu_);
  guard_seen_[key] = st->LastSeenHash;
  return st->LastSeenHash;
}

base::Result<std::string> Server::KeepVersion(std::string_view key, std::string_view path, std::string_view bytes,
                                              std::string_view hash) {
  if (!site_.version_store()) return base::Fail("server: no version store");
  const std::string want = hash.empty() ? versions::Hash(bytes) : std::string(hash);
  // Mostly the newest version holds them (the page's last write): the
  // history knows its newest version's hash, so nothing is read.
  if (auto newest = site_.version_store()->NewestHash(key, path); newest && *newest == want) {
    if (auto recent = site_.version_store()->Recent(key, path, 1); recent && !recent->empty()) return recent->front().name;
  }
  auto holding = [&]() -> base::Result<std::string> {
    auto recent = TRY(site_.version_store()->Recent(key, path, 3));
    for (const auto& e : recent) {
      auto got = site_.version_store()->Read(key, path, e.name);
      if (got && versions::Hash(*got) == want) return e.name;
    }
    return std::string();
  };
  std::string name = TRY(holding());
  if (!name.empty()) return name;
  // The version Backup names holds the bytes (new, or the newest when they
  // equal it); only without a name are the recent versions read.
  const versions::Published stored = TRY(site_.version_store()->Backup(key, path, bytes, versions::PublishHints{want, std::nullopt, ""}));
  if (!stored.name.empty()) return stored.name;
  name = TRY(holding());
  if (name.empty()) return base::Fail(fmt::format("no version of {} holds the kept bytes", path));
  return name;
}

dataguard::NotifyFn Server::GuardNotify(const std::shared_ptr<session::File>& doc, const std::string& key) const {
  return [this, doc, key](std::string_view kind, const dataguard::ClientEvent* event, std::string_view id) {
    if (kind == dataguard::kNotifyRaised) {
      // A raised event keeps the history that was made at first open.
      EndProvisional(key, doc->Path(), doc->Rel());
      if (live_ && event) live_->NotifyGuard(*doc, "raised", "Saved data overwritten", dataguard::ClientEventJSON(*event));
    } else if (kind == dataguard::kNotifyResolved) {
      json::Object data;
      data.Set("id", json::Value(id));
      if (live_) live_->NotifyGuard(*doc, "resolved", "Data guard resolved", json::Value(std::move(data)));
    }
  };
}

void Server::ObserveWrite(const std::shared_ptr<session::File>& doc, const std::string& key,
                          std::optional<base::SharedBytes> before, std::string provenance,
                          base::SharedBytes after, std::optional<WriteProof> proof, std::string after_hash) {
  if (key.empty() || !GuardedPage(doc->Path())) return;
  if (after_hash.empty()) after_hash = versions::Hash(after);
  NoteGuardSeen(key, after_hash);
  WriteProof p = proof.value_or(WriteProof{});
  dataguard::Observation o;
  o.Key = key;
  o.AbsPath = doc->Path();
  o.NewHTML = std::move(after);
  o.NewHash = std::move(after_hash);
  o.PrevHTML = std::move(before);
  o.Prov = std::move(provenance);
  o.IfMatched = p.if_matched;
  o.ProvenReader = p.proven_reader;
  o.FromPage = p.from_page;
  o.History = std::make_shared<GuardHistory>(site_.version_store(), key, o.AbsPath);
  o.Notify = GuardNotify(doc, key);
  guard_->ObserveLater(std::move(o));
}

void Server::CatchUpGuard(const std::shared_ptr<session::File>& doc, const std::string& key) const {
  if (key.empty() || !GuardedPage(doc->Path())) return;
  std::promise<void> done;
  auto finished = done.get_future();
  guard_queue_->Do(key, [this, doc, key, &done] {
    struct Signal {
      std::promise<void>& p;
      ~Signal() { p.set_value(); }
    } signal{done};
    const std::string path = doc->Path();
    auto bytes = site_.ReadRegisteredFile(path);
    if (!bytes) return;
    const std::string seen = GuardSeenHash(key, path);
    std::string hash = versions::Hash(*bytes);
    if (seen.empty() || seen == hash) return;
    NoteGuardSeen(key, std::move(hash));
    dataguard::Observation o;
    o.Key = key;
    o.AbsPath = path;
    o.NewHTML = std::move(*bytes);
    o.Prov = std::string(dataguard::kExternal);
    o.History = std::make_shared<GuardHistory>(site_.version_store(), key, path);
    o.Notify = GuardNotify(doc, key);
    if (auto judged = guard_->Observe(o); !judged)
      Logf("Data guard catch-up of {} failed: {}", doc->Rel(), judged.error().message());
  });
  finished.wait();
}

std::optional<dataguard::ClientEvent> Server::PendingGuardEvent(const session::File& doc, const std::string& key) const {
  if (key.empty() || !GuardedPage(doc.Path())) return std::nullopt;
  const std::string path = doc.Path();
  // Judging the event reads and parses the whole page on its queue: asked
  // only when the page's guard state holds a pending event at all.
  if (auto st = guard_->store().Read(key, path); st && !st->Pending) return std::nullopt;
  auto event = guard_->CurrentEvent(key, path, [this, path] { return site_.ReadRegisteredFile(path); });
  if (!event) {
    Logf("Data guard notice for {} failed: {}", doc.Rel(), event.error().message());
    return std::nullopt;
  }
  if (*event && (*event)->Status == dataguard::kStatusPending) return **event;
  return std::nullopt;
}

base::Result<dataguard::ResolveResult> Server::ResolveGuard(const std::shared_ptr<session::File>& docp,
                                                            std::string_view id, std::string_view choice,
                                                            std::string_view host) {
  session::File& doc = *docp;
  const std::string path = doc.Path();
  std::string key;
  {
    std::lock_guard<session::File> lock(doc);
    key = doc.HistoryKey();
  }
  if (key.empty()) return std::unexpected(dataguard::NoPendingError());
  // What the choice writes is worked out on the page's guard queue without
  // the write lock, so saves and serves of the page go on meanwhile.
  const std::string current = TRY(site_.ReadRegisteredFile(path));
  dataguard::ResolvePlan plan = TRY(guard_->PlanResolve(key, path, id, choice, current));
  if (!plan.Bytes) {
    EndProvisional(key, path, doc.Rel());
    json::Object data;
    data.Set("id", json::Value(plan.Result.ID));
    if (live_) live_->NotifyGuard(doc, "resolved", "Data guard resolved", json::Value(std::move(data)));
    return plan.Result;
  }

  std::unique_lock<session::File> lock(doc);
  doc.WaitPublications();
  if (TRY(site_.ReadRegisteredFile(path)) != current) {
    return base::Fail("dataguard: the page changed while the choice was worked out; choose again");
  }
  // The page as it is now stays in the history before it is replaced.
  const StoredPage stored{std::make_shared<const std::string>(current), versions::Hash(current)};
  if (auto kept = KeepVersion(key, path, current, stored.hash); !kept)
    return base::FailWrap("back up the current document", kept.error());
  // Written as a data edit: stored form, format floor, admission, folded
  // commit record, versions, atomic write, page state.
  DataCommit commit = CommitDataEdit(doc, stored, std::move(*plan.Bytes), false,
                                     host.empty() ? Host() : std::string(host), false);
  if (commit.refused) return base::Fail(fmt::format("server: {}", commit.refused->body.message), "data_refused");
  if (commit.failed) return base::Fail(*commit.failed);
  const std::string& written = *commit.written;
  plan.Bytes = written;
  const std::string& hash = commit.hash;
  NoteGuardSeen(key, hash);
  // Queued before the lock is let go: no later write of the page is judged first.
  dataguard::Guard::Finishing finishing = guard_->FinishResolve(key, path, std::move(plan));
  EndProvisional(key, path, doc.Rel());
  doc.NoteWriteFromOutsideTabs();
  if (live_) {
    live_->AcceptServerReplacement(doc, WrittenFile{std::nullopt, hash});
    const std::string page_url = "http://" + Host() + "/" + doc.Rel();
    live_->PublishExternalChange(doc, doc.BaseName() + " was restored", ForBrowserFile(doc, written, key, page_url),
                                 hash.substr(0, 16));
  }
  lock.unlock();
  if (commit.publish) QueuePublication(docp, key, commit.written, hash, stored.bytes, stored.hash);
  auto result = TRY(finishing.Wait());
  if (site_.hooks().Saved) site_.hooks().Saved(doc.Path(), written);
  json::Object data;
  data.Set("id", json::Value(result.ID));
  if (live_) live_->NotifyGuard(doc, "resolved", "Data guard resolved", json::Value(std::move(data)));
  return result;
}

}  // namespace fernwick::server
