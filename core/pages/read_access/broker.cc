#include "core/pages/read_access/broker.h"

#include <algorithm>
#include <atomic>

#include "lib/base/chan.h"
#include "lib/base/filepath.h"

namespace fernwick::server::read_access {
namespace fp = base::filepath;

namespace {

constexpr std::string_view kDialogTitle = "Fernwick";
constexpr std::string_view kUnnamedPage = "A page you opened in Fernwick";
constexpr std::string_view kTrustMessage =
    "{} is trying to read files in:\n\n{}\n\nAllow once gives it read access to that folder while this page can "
    "save.\n\nTrust this folder is permanent: every Fernwick file in it opens editable with no prompts, including "
    "files added later, and any file in it can change any other.";
constexpr std::string_view kReadMessage =
    "{} is trying to read files in:\n\n{}\n\nAllow read-only access to that folder and everything inside it?";

bool Offers(const Ask& ask, std::string_view answer) {
  return std::find(ask.answers.begin(), ask.answers.end(), answer) != ask.answers.end();
}

// The path with its symbolic links resolved and cleaned, or unchanged.
std::string Resolved(const std::string& path) {
  auto r = fp::EvalSymlinks(path);
  return r ? fp::Clean(*r) : path;
}

}  // namespace

// One parked request: its answer arrives once on ch (never blocking the
// sender); gone ends when the request stops waiting for any reason.
struct Broker::Waiter {
  Waiter(std::string p, std::string d) : path(std::move(p)), dir(std::move(d)) {}
  std::string path;
  std::string dir;
  base::Chan<bool> ch{1};
  base::Context gone = base::WithCancel(base::Background());
  void Answer(bool ok) { (void)ch.TrySend(ok); }
};

std::shared_ptr<Broker> Broker::New(std::shared_ptr<session::Manager> sessions, logging::Logger* log,
                                    ConfirmFn confirm, const ClockSource& clock, Duration debounce,
                                    Duration max_batch) {
  return std::shared_ptr<Broker>(
      new Broker(std::move(sessions), log, std::move(confirm), clock, debounce, max_batch));
}

Broker::Broker(std::shared_ptr<session::Manager> sessions, logging::Logger* log, ConfirmFn confirm,
               const ClockSource& clock, Duration debounce, Duration max_batch)
    : sessions_(std::move(sessions)),
      log_(log),
      confirm_(std::move(confirm)),
      home_(sessions_->HomeDir()),
      debounce_(debounce),
      max_batch_(max_batch),
      clock_(&clock) {}

Broker::~Broker() {
  if (timer_) timer_->Stop();
}

void Broker::SetHooks(const Hooks& hooks) {
  std::lock_guard lock(mu_);
  if (hooks.Confirm) confirm_ = hooks.Confirm;
  trust_ = hooks.TrustFolder;
  may_trust_ = hooks.MayTrustFolder;
  main_folder_ = hooks.MainFolder;
}

void Broker::SetLabel(std::string label) {
  std::lock_guard lock(mu_);
  label_ = std::move(label);
}

void Broker::SetDialogAdvice(std::string advice) {
  std::lock_guard lock(mu_);
  dialog_advice_ = std::move(advice);
}

void Broker::SetClock(const ClockSource& clock) {
  std::lock_guard lock(mu_);
  clock_ = &clock;
}

size_t Broker::Parked() const {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

int Broker::QueuedPrompts() const {
  std::lock_guard lock(mu_);
  return queued_prompts_;
}

bool Broker::SuppressedLocked(std::string_view path) const {
  return std::any_of(suppressed_.begin(), suppressed_.end(),
                     [&](const std::string& folder) { return session::EqualOrUnder(path, folder); });
}

bool Broker::Await(const base::Context& ctx, const std::string& path) {
  std::unique_lock lock(mu_);
  if (closed_) return false;
  if (sessions_->AssetRoot(path).found) return true;
  if (SuppressedLocked(path)) return false;
  if (waiters_.size() >= kMaxParked) {
    lock.unlock();
    Logf("broker: park cap reached, denying {}", path);
    return false;
  }
  auto w = std::make_shared<Waiter>(path, fp::Dir(path));
  waiters_.push_back(w);
  ArmLocked();
  base::Context timeout = clock_->After(kParkTimeout);
  lock.unlock();

  // Wait for the answer, the timeout or the end of the request, whichever
  // comes first.
  base::Context wait = base::WithCancel(ctx);
  uint64_t hook = timeout.OnDone([wait] { wait.Cancel(); });
  std::optional<bool> got = w->ch.Recv(wait);
  if (!got) got = w->ch.TryRecv();
  timeout.RemoveOnDone(hook);
  timeout.Cancel();  // frees the clock's pending deadline
  wait.Cancel();
  if (!got) {
    lock.lock();
    auto it = std::find(waiters_.begin(), waiters_.end(), w);
    if (it != waiters_.end()) waiters_.erase(it);
    lock.unlock();
  }
  w->gone.Cancel();
  return got.value_or(false);
}

void Broker::ArmLocked() {
  if (prompting_ || closed_) return;
  auto now = clock_->Now();
  if (!timer_) {
    batch_at_ = now;
    uint64_t seq = ++timer_seq_;
    std::weak_ptr<Broker> self = weak_from_this();
    timer_ = clock_->AfterFunc(debounce_, [self, seq] {
      if (auto b = self.lock()) b->Flush(seq);
    });
    return;
  }
  if (now - batch_at_ < max_batch_) {
    // A timer that already fired is on its way into Flush: leave it be.
    if (!timer_->Reset(debounce_)) timer_->Stop();
  }
}

void Broker::RearmLocked() {
  if (closed_ || prompting_ || timer_ || waiters_.empty()) return;
  ArmLocked();
}

void Broker::Flush(uint64_t seq) {
  std::unique_lock lock(mu_);
  if (seq != timer_seq_ || !timer_) return;  // a timer that was replaced or stopped
  timer_.reset();
  if (closed_ || prompting_ || waiters_.empty()) return;

  std::vector<WaiterPtr> refused;
  for (auto it = waiters_.begin(); it != waiters_.end();) {
    if (SuppressedLocked((*it)->path)) {
      refused.push_back(*it);
      it = waiters_.erase(it);
    } else {
      ++it;
    }
  }
  auto answer_all = [](const std::vector<WaiterPtr>& ws, bool ok) {
    for (const auto& w : ws) w->Answer(ok);
  };
  if (waiters_.empty()) {
    RearmLocked();
    lock.unlock();
    answer_all(refused, false);
    return;
  }

  // The batch: the first request and every request inside its folder. The
  // question names that folder itself; a common parent of several folders
  // would let a page widen the grant by asking for files in sibling folders.
  const std::string folder = waiters_.front()->dir;
  std::vector<WaiterPtr> batch;
  for (auto it = waiters_.begin(); it != waiters_.end();) {
    if (session::ContainWithinHome(folder, (*it)->path).second) {
      batch.push_back(*it);
      it = waiters_.erase(it);
    } else {
      ++it;
    }
  }

  if (!sessions_->CanGrant(folder)) {
    RearmLocked();
    lock.unlock();
    answer_all(refused, false);
    answer_all(batch, false);
    return;
  }
  prompting_ = true;
  lock.unlock();
  answer_all(refused, false);
  Decide(batch, folder);
  lock.lock();
  prompting_ = false;
  prompt_done_.notify_all();
  RearmLocked();
}

bool Broker::AuthorizedNow(const std::string& path, bool resolved_link) const {
  if (sessions_->AssetRoot(path).found) return true;
  return resolved_link && sessions_->AssetRoot(Resolved(path)).found;
}

void Broker::Decide(const std::vector<WaiterPtr>& batch, const std::string& folder) {
  ConfirmFn confirm;
  std::function<base::Status(const std::string&)> trust;
  std::function<bool(const std::string&)> may_trust, main_folder;
  std::string label, advice;
  {
    std::lock_guard lock(mu_);
    confirm = confirm_;
    trust = trust_;
    may_trust = may_trust_;
    main_folder = main_folder_;
    label = label_;
    advice = dialog_advice_;
  }
  const std::string asked = Resolved(folder);
  const bool trust_offered = trust && may_trust && may_trust(asked);
  Ask ask;
  ask.kind = kAskFolderRead;
  ask.document = label;
  ask.folder = fp::Base(asked);
  ask.path = asked;
  if (main_folder && main_folder(asked)) ask.detail = kDetailMainFolder;
  ask.answers = {std::string(kAnswerDeny), std::string(kAnswerAllowOnce)};
  if (trust_offered) ask.answers.emplace_back(kAnswerTrustFolder);

  // Withdraw the question once every request of the batch stopped waiting.
  base::Context question = base::WithCancel(base::Background());
  auto waiting = std::make_shared<std::atomic<size_t>>(batch.size());
  std::vector<uint64_t> hooks;
  for (const auto& w : batch) {
    hooks.push_back(w->gone.OnDone([waiting, question] {
      if (waiting->fetch_sub(1) == 1) question.Cancel();
    }));
  }
  auto finish = [&] {
    question.Cancel();
    for (size_t i = 0; i < batch.size(); ++i) batch[i]->gone.RemoveOnDone(hooks[i]);
  };

  std::string choice(kAnswerDeny);
  bool unasked = false;  // nobody was asked or nobody answered
  if (!confirm) {
    Logf("broker: confirm error for {}: {}", asked, "server: no way to ask the person");
    unasked = true;
  } else if (auto reply = confirm(question, ask); !reply) {
    Logf("broker: confirm error for {}: {}", asked, reply.error().message());
    unasked = true;
  } else {
    choice = reply->choice;
  }

  if (std::all_of(batch.begin(), batch.end(), [](const WaiterPtr& w) { return w->gone.Done(); })) {
    Logf("broker: {} was answered after every request stopped waiting; nothing installed", asked);
    return finish();
  }

  auto answer_batch = [&](bool ok) {
    for (const auto& w : batch) w->Answer(ok);
  };
  if (choice == kAnswerAllowOnce || choice == kAnswerTrustFolder) {
    // "Allow once" lasts while the page can save: it is not kept across a
    // restart. A trusted folder's grant is kept like the trust itself.
    auto granted = choice == kAnswerAllowOnce ? sessions_->GrantCanonicalRootOnce(asked)
                                              : sessions_->GrantCanonicalRoot(asked);
    if (!granted) {
      Logf("broker: grant {} failed: {}", asked, granted.error().message());
      {
        std::lock_guard lock(mu_);
        suppressed_.push_back(folder);
      }
      answer_batch(false);
      return finish();
    }
    Logf("broker: granted read access to {}", asked);
    answer_batch(true);
    if (choice == kAnswerTrustFolder && trust_offered) {
      if (auto st = trust(asked); !st) Logf("broker: could not trust {}: {}", asked, st.error().message());
      else Logf("broker: trusted folder added from prompt: {}", asked);
    }
    std::vector<WaiterPtr> covered;
    {
      std::lock_guard lock(mu_);
      const bool resolved_link = asked != folder;
      for (auto it = waiters_.begin(); it != waiters_.end();) {
        if (AuthorizedNow((*it)->path, resolved_link)) {
          covered.push_back(*it);
          it = waiters_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const auto& w : covered) w->Answer(true);
    return finish();
  }

  if (unasked) {
    // Not the person's answer: refuse these requests, remember nothing, and
    // tell the person how to get the question next time.
    if (!advice.empty()) Logf("{}", advice);
    answer_batch(false);
    return finish();
  }
  {
    std::lock_guard lock(mu_);
    suppressed_.push_back(folder);
  }
  answer_batch(false);
  finish();
}

bool Broker::RunPrompt(const std::function<void()>& show) {
  std::unique_lock lock(mu_);
  while (prompting_ && !closed_) {
    ++queued_prompts_;
    prompt_done_.wait(lock);
    --queued_prompts_;
  }
  if (closed_) return false;
  prompting_ = true;
  lock.unlock();
  show();
  lock.lock();
  prompting_ = false;
  prompt_done_.notify_all();
  RearmLocked();
  return true;
}

void Broker::Shutdown() {
  std::deque<WaiterPtr> taken;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    if (timer_) timer_->Stop();
    timer_.reset();
    taken.swap(waiters_);
    prompt_done_.notify_all();
  }
  for (const auto& w : taken) w->Answer(false);
}

ReadDialog ReadDialogText(const Ask& ask) {
  std::string page = ask.document.empty() ? std::string(kUnnamedPage) : ask.document;
  std::string message = Offers(ask, kAnswerTrustFolder) ? fmt::format(fmt::runtime(kTrustMessage), page, ask.path)
                                                        : fmt::format(fmt::runtime(kReadMessage), page, ask.path);
  return {std::string(kDialogTitle), std::move(message)};
}

base::Result<Reply> ReadConfirmWith(const ReadDialogs& dialogs, const Ask& ask) {
  ReadDialog text = ReadDialogText(ask);
  if (Offers(ask, kAnswerTrustFolder)) {
    platform::ConfirmLabels labels{.allow = "Allow once", .always = "Trust this folder", .later = "", .deny = "Deny"};
    auto c = dialogs.three(text.title, text.message, labels);
    if (!c) return base::Fail(c.error());
    if (*c == platform::ConfirmChoice::kAllowOnce) return Reply{std::string(kAnswerAllowOnce)};
    if (*c == platform::ConfirmChoice::kAllowAlways) return Reply{std::string(kAnswerTrustFolder)};
    return Reply{std::string(kAnswerDeny)};
  }
  auto allowed = dialogs.two(text.title, text.message, "Allow");
  if (!allowed) return base::Fail(allowed.error());
  return Reply{std::string(*allowed ? kAnswerAllowOnce : kAnswerDeny)};
}

}  // namespace fernwick::server::read_access
