#include "core/pages/guard/guard_link.h"

#include <future>
#include <mutex>

#include "core/history/loss_guard/client_event.h"
#include "core/history/loss_guard/fire_rule.h"
#include "core/history/loss_guard/guard_errors.h"
#include "core/history/loss_guard/island.h"
#include "core/history/loss_guard/island_extractor.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::server::guard_link {

namespace {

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

// Pages that can hold data the guard watches (".html" and ".fernwick").
bool GuardedPage(std::string_view path) {
  std::string ext = base::ToLower(base::filepath::Ext(path));
  return ext == ".html" || ext == ".fernwick";
}

}  // namespace

GuardLink::GuardLink(const site::Site& site, TellTabs tell_tabs, EndProvisional end_provisional)
    : site_(site), tell_tabs_(std::move(tell_tabs)), end_provisional_(std::move(end_provisional)) {
  // The log outlives the site; a guard job left running at shutdown may still use it.
  auto print = [log = site_.log()](std::string_view line) {
    if (log) log->Print(line);
  };
  queue_ = std::make_shared<dataguard::Queue>(dataguard::kDefaultQueueWorkers, print);
  dataguard::StateStore states(
      [store = site_.version_store()](std::string_view key, std::string_view path) -> base::Result<std::string> {
        if (!store) return base::Fail("no version history for this file", base::kNotExist);
        return store->ExistingFolder(key, path);
      });
  guard_ = std::make_unique<dataguard::Guard>(std::move(states), std::make_shared<dataguard::IslandExtractor>());
  guard_->SetQueue(queue_);
  guard_->SetLog(print);
}

GuardLink::~GuardLink() {
  Stop(std::chrono::steady_clock::now() + dataguard::kQueueStopLimit);
  if (job_stuck_) {
    // The job still running uses the guard; it ends with the process.
    (void)guard_.release();
  }
}

void GuardLink::Stop(std::chrono::steady_clock::time_point deadline) {
  std::call_once(stop_once_, [&] {
    if (queue_->Stop(deadline)) return;
    job_stuck_ = true;
    site_.Logf("Data guard: a job was still running when the site stopped; not waiting for it");
  });
}


void GuardLink::NoteSeen(const std::string& key, std::string hash) const {
  if (key.empty()) return;
  std::lock_guard lock(seen_mu_);
  seen_[key] = std::move(hash);
}

std::string GuardLink::SeenHash(const std::string& key, const std::string& path) const {
  {
    std::lock_guard lock(seen_mu_);
    auto it = seen_.find(key);
    if (it != seen_.end()) return it->second;
  }
  auto st = guard_->store().Read(key, path);
  if (!st || st->LastSeenHash.empty()) return "";
  std::lock_guard lock(seen_mu_);
  seen_[key] = st->LastSeenHash;
  return st->LastSeenHash;
}

dataguard::NotifyFn GuardLink::Notify(const std::shared_ptr<session::File>& doc, const std::string& key) const {
  return [this, doc, key](std::string_view kind, const dataguard::ClientEvent* event, std::string_view id) {
    if (kind == dataguard::kNotifyRaised) {
      // A raised event keeps the history that was made at first open.
      end_provisional_(key, doc->Path(), doc->Rel());
      if (event) tell_tabs_(*doc, "raised", "Saved data overwritten", dataguard::ClientEventJSON(*event));
    } else if (kind == dataguard::kNotifyResolved) {
      TellResolved(*doc, id);
    }
  };
}

void GuardLink::TellResolved(const session::File& doc, std::string_view id) const {
  json::Object data;
  data.Set("id", json::Value(id));
  tell_tabs_(doc, "resolved", "Data guard resolved", json::Value(std::move(data)));
}

void GuardLink::ObserveWrite(const std::shared_ptr<session::File>& doc, const std::string& key,
                             std::optional<base::SharedBytes> before, std::string provenance,
                             base::SharedBytes after, std::optional<Proof> proof, std::string after_hash,
                             std::optional<dataapi::PageLook> after_look) const {
  if (key.empty() || !GuardedPage(doc->Path())) return;
  if (after_hash.empty()) after_hash = versions::Hash(after);
  NoteSeen(key, after_hash);
  Proof p = proof.value_or(Proof{});
  dataguard::Observation o;
  o.Key = key;
  o.AbsPath = doc->Path();
  o.NewHTML = std::move(after);
  o.NewHash = std::move(after_hash);
  o.NewLook = after_look;
  o.PrevHTML = std::move(before);
  o.Prov = std::move(provenance);
  o.IfMatched = p.if_matched;
  o.ProvenReader = p.proven_reader;
  o.FromPage = p.from_page;
  o.History = std::make_shared<GuardHistory>(site_.version_store(), key, o.AbsPath);
  o.Notify = Notify(doc, key);
  guard_->ObserveLater(std::move(o));
}

void GuardLink::CatchUp(const std::shared_ptr<session::File>& doc, const std::string& key) const {
  if (key.empty() || !GuardedPage(doc->Path())) return;
  std::promise<void> done;
  auto finished = done.get_future();
  queue_->Do(key, [this, doc, key, &done] {
    struct Signal {
      std::promise<void>& p;
      ~Signal() { p.set_value(); }
    } signal{done};
    const std::string path = doc->Path();
    auto bytes = site_.ReadRegisteredFile(path);
    if (!bytes) return;
    const std::string seen = SeenHash(key, path);
    std::string hash = versions::Hash(*bytes);
    if (seen.empty() || seen == hash) return;
    NoteSeen(key, std::move(hash));
    dataguard::Observation o;
    o.Key = key;
    o.AbsPath = path;
    o.NewHTML = std::move(*bytes);
    o.Prov = std::string(dataguard::kExternal);
    o.History = std::make_shared<GuardHistory>(site_.version_store(), key, path);
    o.Notify = Notify(doc, key);
    if (auto judged = guard_->Observe(o); !judged)
      site_.Logf("Data guard catch-up of {} failed: {}", doc->Rel(), judged.error().message());
  });
  finished.wait();
}

std::optional<dataguard::ClientEvent> GuardLink::PendingEvent(const session::File& doc, const std::string& key) const {
  if (key.empty() || !GuardedPage(doc.Path())) return std::nullopt;
  const std::string path = doc.Path();
  // Judging the event reads and parses the whole page on its queue: asked
  // only when the page's guard state holds a pending event at all.
  if (auto st = guard_->store().Read(key, path); st && !st->Pending) return std::nullopt;
  auto event = guard_->CurrentEvent(key, path, [this, path] { return site_.ReadRegisteredFile(path); });
  if (!event) {
    site_.Logf("Data guard notice for {} failed: {}", doc.Rel(), event.error().message());
    return std::nullopt;
  }
  if (*event && (*event)->Status == dataguard::kStatusPending) return **event;
  return std::nullopt;
}

}  // namespace fernwick::server::guard_link
