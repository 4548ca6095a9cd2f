#include "core/trust/questions/registry.h"

#include <algorithm>
#include <atomic>

#include "lib/base/chan.h"
#include "lib/base/encoding.h"
#include "lib/base/random_bytes.h"
#include "lib/base/strings.h"

namespace fernwick::confirm {

namespace {

constexpr std::string_view kDeny = "deny";

std::string DrawID() { return "r" + base::HexEncode(base::RandomBytes(6)); }

bool NeedsPath(std::string_view choice) { return choice == "choose-file" || choice == "choose-folder"; }

bool NeedsWords(std::string_view choice) {
  return choice == "allow" || choice == "allow-follow" || choice == "installMine";
}

// The install question takes whatever words come with "installMine": other
// words decline the install (its asker judges them), where any other typed
// question refuses them and stays open.
bool AskerJudgesWords(const Ask& ask) { return ask.kind == "installApp"; }

}  // namespace

// One waiting caller: its reply arrives on done, which is closed once.
struct Registry::Waiter {
  base::Chan<Reply> done{1};
};

struct Registry::Request {
  confirm::Ask ask;
  Key key;
  uint64_t revision = 1;
  uint64_t attention = 0;
  bool settled = false;
  Reply reply;
  std::vector<std::shared_ptr<Waiter>> waiters;
  std::optional<base::Context> stop;  // the advice's context, cancelled to stop it
};

Registry::Registry(std::function<void()> changed) : changed_(std::move(changed)) {}

Registry::~Registry() {
  {
    std::lock_guard lk(mu_);
    for (const auto& r : order_)
      if (r->stop) r->stop->Cancel();
  }
  std::vector<AdviceTask> tasks;
  {
    std::lock_guard lk(advice_mu_);
    tasks.swap(advice_);
  }
  for (auto& t : tasks) t.thread.join();
}

Registry::Key Registry::KeyOf(const confirm::Ask& a) {
  return Key{a.kind, a.document, a.program, a.folder, a.path, a.scope};
}

void Registry::Changed() const {
  if (changed_) changed_();
}

void Registry::Settle(Request& r, Reply reply) {
  if (r.settled) return;
  r.settled = true;
  r.reply = reply;
  if (r.stop) r.stop->Cancel();
  for (const auto& w : r.waiters) {
    w->done.TrySend(reply);
    w->done.Close();
  }
  r.waiters.clear();
}

void Registry::RemoveLocked(const std::shared_ptr<Request>& r) {
  if (r->stop) r->stop->Cancel();
  auto it = requests_.find(r->ask.id);
  if (it == requests_.end() || it->second != r) return;
  requests_.erase(it);
  auto k = by_key_.find(r->key);
  if (k != by_key_.end() && k->second == r) by_key_.erase(k);
  order_.erase(std::find(order_.begin(), order_.end(), r));
}

base::Result<Reply> Registry::Ask(const base::Context& ctx, const confirm::Ask& in) {
  ReapAdvice();
  Key key = KeyOf(in);
  std::shared_ptr<Request> entry;
  bool is_new = false;
  auto waiter = std::make_shared<Waiter>();
  std::optional<base::Context> advice_ctx;
  {
    std::unique_lock lk(mu_);
    std::shared_ptr<Request> by_id;
    if (!in.id.empty()) {
      auto it = requests_.find(in.id);
      if (it != requests_.end()) by_id = it->second;
    }
    if (by_id) {
      entry = by_id;
      if (entry->key != key) {
        auto old = by_key_.find(entry->key);
        if (old != by_key_.end() && old->second == entry) by_key_.erase(old);
        by_key_[key] = entry;
        entry->key = key;
      }
      std::string id = entry->ask.id;
      entry->ask = in;
      entry->ask.id = id;
      entry->revision++;
      if (entry->settled) {
        entry->settled = false;
        entry->reply = Reply{};
        entry->waiters.clear();
      }
    } else if (auto it = by_key_.find(key); it != by_key_.end()) {
      entry = it->second;
    } else {
      if (requests_.size() >= kMaxQuestions) {
        lk.unlock();
        return Reply{.choice = std::string(kDeny), .id = in.id.empty() ? DrawID() : in.id};
      }
      is_new = true;
      entry = std::make_shared<Request>();
      entry->ask = in;
      if (entry->ask.id.empty()) entry->ask.id = DrawID();
      entry->key = key;
      entry->attention = in.raise ? 1 : 0;
      requests_[entry->ask.id] = entry;
      by_key_[key] = entry;
      order_.push_back(entry);
      if (in.advise) {
        advice_ctx = base::WithCancel(base::Background());
        entry->stop = advice_ctx;
      }
    }
    if (!is_new && in.raise) entry->attention++;
    if (entry->settled) {
      waiter->done.TrySend(entry->reply);
      waiter->done.Close();
    } else {
      entry->waiters.push_back(waiter);
    }
  }
  Changed();
  if (is_new && in.raise) {
    std::function<void(const confirm::Ask&, bool)> raise;
    confirm::Ask copy;
    {
      std::lock_guard lk(mu_);
      raise = raise_;
      copy = entry->ask;
    }
    if (raise) raise(copy, false);
  }
  if (advice_ctx) StartAdvice(entry, in.advise, *advice_ctx);

  if (auto reply = waiter->done.Recv(ctx)) return *reply;
  bool ended = false;
  Reply deny{.choice = std::string(kDeny)};
  {
    std::lock_guard lk(mu_);
    if (waiter->done.Closed()) {
      if (auto reply = waiter->done.TryRecv()) return *reply;
    }
    deny.id = entry->ask.id;
    auto& ws = entry->waiters;
    ws.erase(std::remove(ws.begin(), ws.end(), waiter), ws.end());
    if (ws.empty() && !entry->settled) {
      Settle(*entry, deny);
      RemoveLocked(entry);
      ended = true;
    }
  }
  if (ended) Changed();
  return deny;
}

void Registry::StartAdvice(const std::shared_ptr<Request>& r, Advice advise, base::Context ctx) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<Request> weak = r;
  std::thread t([this, weak, advise = std::move(advise), ctx, done] {
    advise(ctx, [this, weak](const pageapps::AIRead& read, bool raise_revision) {
      if (auto entry = weak.lock()) ShowAdvice(entry, read, raise_revision);
    });
    done->store(true);
  });
  std::lock_guard lk(advice_mu_);
  advice_.push_back(AdviceTask{std::move(t), done});
}

void Registry::ReapAdvice() {
  std::vector<AdviceTask> finished;
  {
    std::lock_guard lk(advice_mu_);
    auto split = std::partition(advice_.begin(), advice_.end(), [](const AdviceTask& t) { return !t.done->load(); });
    std::move(split, advice_.end(), std::back_inserter(finished));
    advice_.erase(split, advice_.end());
  }
  for (auto& t : finished) t.thread.join();
}

void Registry::ShowAdvice(const std::shared_ptr<Request>& r, const pageapps::AIRead& read, bool raise_revision) {
  auto copy = std::make_shared<pageapps::AIRead>(read);
  {
    std::lock_guard lk(mu_);
    auto it = requests_.find(r->ask.id);
    if (r->settled || it == requests_.end() || it->second != r) return;
    r->ask.ai_read = std::move(copy);
    if (raise_revision) r->revision++;
  }
  Changed();
}

base::Status Registry::Answer(const std::string& id, uint64_t revision, const std::string& choice,
                              const std::string& path, const std::string& text) {
  {
    std::lock_guard lk(mu_);
    auto it = requests_.find(id);
    if (it == requests_.end()) return base::Fail(std::string(kNoSuchRequest));
    std::shared_ptr<Request> r = it->second;
    if (revision != r->revision || r->settled) return base::Fail(std::string(kChanged));
    const auto& offered = r->ask.answers;
    if (std::find(offered.begin(), offered.end(), choice) == offered.end())
      return base::Fail(std::string(kNotOffered));
    if (NeedsPath(choice) ? (path.empty() || path[0] != '/') : !path.empty())
      return base::Fail(std::string(kBadPath));
    if (r->ask.typed && NeedsWords(choice)) {
      if (base::TrimSpace(text) != kTypedWords && !AskerJudgesWords(r->ask))
        return base::Fail(std::string(kWordsMismatch));
    } else if (!text.empty()) {
      return base::Fail(std::string(kNoWords));
    }
    Settle(*r, Reply{.choice = choice, .id = id, .path = path, .text = text});
    if (choice != "choose-file") RemoveLocked(r);
  }
  Changed();
  return base::Ok();
}

std::vector<Pending> Registry::Pending() const {
  std::lock_guard lk(mu_);
  std::vector<confirm::Pending> out;
  out.reserve(order_.size());
  for (const auto& r : order_) out.push_back({r->ask.id, r->revision, r->attention, r->ask});
  return out;
}

base::Status Registry::Show(const std::string& id) {
  std::function<void(const confirm::Ask&, bool)> raise;
  confirm::Ask copy;
  {
    std::lock_guard lk(mu_);
    auto it = requests_.find(id);
    if (it == requests_.end()) return base::Fail(std::string(kNoSuchRequest));
    it->second->attention++;
    copy = it->second->ask;
    raise = raise_;
  }
  Changed();
  if (raise) raise(copy, true);
  return base::Ok();
}

void Registry::Close(const std::string& id) {
  {
    std::lock_guard lk(mu_);
    auto it = requests_.find(id);
    if (it == requests_.end()) return;
    std::shared_ptr<Request> r = it->second;
    Settle(*r, Reply{.choice = std::string(kDeny), .id = id});
    RemoveLocked(r);
  }
  Changed();
}

void Registry::CloseDocument(const std::string& document) {
  bool any = false;
  {
    std::lock_guard lk(mu_);
    std::vector<std::shared_ptr<Request>> hit;
    for (const auto& r : order_)
      if (r->ask.document == document) hit.push_back(r);
    for (const auto& r : hit) {
      Settle(*r, Reply{.choice = std::string(kDeny), .id = r->ask.id});
      RemoveLocked(r);
    }
    any = !hit.empty();
  }
  if (any) Changed();
}

void Registry::Stop() {
  {
    std::lock_guard lk(mu_);
    std::vector<std::shared_ptr<Request>> all;
    all.swap(order_);
    requests_.clear();
    by_key_.clear();
    for (const auto& r : all) Settle(*r, Reply{.choice = std::string(kDeny), .id = r->ask.id});
  }
  Changed();
}

bool Registry::StopAdvice() {
  bool any = false;
  {
    std::lock_guard lk(mu_);
    for (const auto& r : order_) {
      if (r->stop) {
        r->stop->Cancel();
        r->stop.reset();
        any = true;
      }
      if (r->ask.ai_read) {
        r->ask.ai_read.reset();
        any = true;
      }
    }
  }
  if (any) Changed();
  return any;
}

void Registry::OnRaise(std::function<void(const confirm::Ask&, bool)> raise) {
  std::lock_guard lk(mu_);
  raise_ = std::move(raise);
}

}  // namespace fernwick::confirm
