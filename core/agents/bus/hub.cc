#include "core/agents/bus/hub.h"

#include <algorithm>

#include "core/agents/event_frames/frame.h"

namespace fernwick::wire {

namespace {

constexpr std::string_view kRawHandlerText = "this handler does not support named helpers";
constexpr std::string_view kRawHandlerPayload = R"({"source":"host","code":"helper_protocol_unsupported"})";

// What a handler answers with; handlers never take these.
bool IsOutcome(const Envelope& e) {
  return e.type == kTypeAck || e.type == kTypeStatus || e.type == kTypeDone || e.type == kTypeError;
}

}  // namespace

int64_t Hub::NextSeqLocked() {
  int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now().time_since_epoch()).count();
  seq_ = now > seq_ ? now : seq_ + 1;
  return seq_;
}

void Hub::StopAll(const std::vector<SubPtr>& subs) {
  for (const auto& s : subs) s->Stop();
}

void Hub::DropTerminalLocked(const std::string& file, Channel& ch, const std::string& id) {
  auto it = ch.terminal.find(id);
  if (it == ch.terminal.end()) return;
  AgeKey key{it->second.at, it->second.seq};
  terminal_bytes_ -= static_cast<int64_t>(it->second.frame->size());
  ch.by_age.erase(key);
  by_age_.erase(key);
  ch.terminal.erase(it);
  (void)file;
}

void Hub::DropAllTerminalsLocked(const std::string& file, Channel& ch) {
  while (!ch.terminal.empty()) {
    std::string id = ch.terminal.begin()->first;
    DropTerminalLocked(file, ch, id);
  }
}

void Hub::ExpireLocked(const std::string& file, Channel& ch) {
  auto cutoff = clock_.Now() - kRetainFor;
  while (!ch.by_age.empty() && ch.by_age.begin()->first.first < cutoff) {
    std::string id = ch.by_age.begin()->second;
    DropTerminalLocked(file, ch, id);
  }
  while (ch.terminal.size() > kRetainPerChannel) {
    std::string id = ch.by_age.begin()->second;
    DropTerminalLocked(file, ch, id);
  }
}

void Hub::EnforceBytesLocked() {
  while (terminal_bytes_ > kRetainBytes && !by_age_.empty()) {
    auto [file, id] = by_age_.begin()->second;
    auto cit = chans_.find(file);
    if (cit == chans_.end()) {  // cannot happen: the indexes move together
      by_age_.erase(by_age_.begin());
      continue;
    }
    DropTerminalLocked(file, cit->second, id);
    if (cit->second.Empty()) chans_.erase(cit);
  }
}

void Hub::SweepLocked() {
  for (auto it = chans_.begin(); it != chans_.end();) {
    ExpireLocked(it->first, it->second);
    if (it->second.Empty()) {
      it = chans_.erase(it);
    } else {
      ++it;
    }
  }
  EnforceBytesLocked();
}

void Hub::RetainLocked(const std::string& file, Channel& ch, const std::string& id, int64_t seq, FramePtr frame) {
  auto at = clock_.Now();
  terminal_bytes_ += static_cast<int64_t>(frame->size());
  ch.terminal.emplace(id, Terminal{seq, std::move(frame), at});
  ch.by_age.emplace(AgeKey{at, seq}, id);
  by_age_.emplace(AgeKey{at, seq}, std::make_pair(file, id));
  ExpireLocked(file, ch);
  EnforceBytesLocked();  // may delete the channel when it holds nothing else
}

void Hub::DetachLocked(Channel& ch, const SubPtr& sub) {
  sub->removed_ = true;
  std::erase(ch.subs, sub);
  if (ch.handler == sub) ch.handler.reset();
}

base::Result<Hub::Attached> Hub::Add(const SubPtr& sub, int64_t after) {
  std::lock_guard lk(mu_);
  if (closed_) return base::Fail(std::string(kErrShuttingDown), kCodeShuttingDown);
  SweepLocked();
  Channel& ch = chans_[sub->key()];
  auto fail = [&](std::string_view text, std::string_view code) -> base::Result<Attached> {
    if (ch.Empty()) chans_.erase(sub->key());
    return base::Fail(std::string(text), code);
  };
  if (sub->handler()) {
    if (ch.handler) return fail(kErrHandlerAttached, kCodeHandlerAttached);
    ch.handler = sub;
  } else if (ch.subs.size() >= kMaxSubscribers) {
    return fail(kErrTooMany, kCodeTooMany);
  }
  sub->removed_ = false;
  ch.subs.push_back(sub);
  Attached out;
  if (after <= 0) {
    out.cursor = NextSeqLocked();
    return out;
  }
  out.cursor = after;
  for (const auto& [id, t] : ch.terminal) {
    if (t.seq > after) out.replay.push_back(t.frame);
  }
  return out;
}

void Hub::Remove(const SubPtr& sub) {
  {
    std::lock_guard lk(mu_);
    if (sub->removed_) return;
    sub->removed_ = true;
    auto it = chans_.find(sub->key());
    if (it != chans_.end()) {
      DetachLocked(it->second, sub);
      if (it->second.Empty()) chans_.erase(it);
    }
    SweepLocked();
  }
  sub->Stop();
}

Hub::Reach Hub::FanOutLocked(const std::string& file, const Sub* sender, bool observers_only, const FramePtr& frame,
                             std::vector<SubPtr>* dropped, const Envelope* e) {
  Reach r;
  r.published = true;
  auto it = chans_.find(file);
  if (it == chans_.end()) return r;
  Channel& ch = it->second;
  const bool cancel = e && e->type == kTypeCancel;
  const bool call = e && (e->type == kTypeRequest || e->type == kTypeDescribe);
  for (const auto& s : ch.subs) {
    if (s.get() == sender || (observers_only && s->handler())) continue;
    bool queued;
    if (s->handler() && cancel) {
      queued = s->PushCancel(frame, e->id);
    } else if (s->handler() && call) {
      queued = s->PushCall(frame, e->id);
    } else {
      queued = s->TryPush(frame);
    }
    if (queued) {
      (s->handler() ? r.handlers : r.observers)++;
    } else if (!s->handler() || s->Stopped()) {
      // A full handler keeps what it holds (cancels among them).
      dropped->push_back(s);
    }
  }
  for (const auto& s : *dropped) DetachLocked(ch, s);
  if (ch.Empty()) chans_.erase(it);
  return r;
}

Hub::Reach Hub::PublishFrom(const std::string& file, const Sub* sender, const Envelope& e) {
  std::vector<SubPtr> dropped;
  Reach r;
  {
    std::lock_guard lk(mu_);
    if (closed_) return r;
    auto it = chans_.find(file);
    bool retain = IsTerminal(e) && !e.id.empty();
    if (it == chans_.end()) {
      // A channel is made only to keep a terminal frame for a page that
      // comes back; anything else has nobody to reach.
      if (sender || !retain) return r;
      it = chans_.try_emplace(file).first;
    }
    Channel& ch = it->second;
    if (sender && ch.handler.get() != sender) return r;
    int64_t seq = NextSeqLocked();
    std::string bytes = sse::FrameJSON(seq, Encode(e));
    if (bytes.empty()) {
      if (ch.Empty()) chans_.erase(it);
      return r;
    }
    auto frame = std::make_shared<const std::string>(std::move(bytes));
    if (retain && !ch.terminal.contains(e.id)) RetainLocked(file, ch, e.id, seq, frame);
    // The handler ended a call: the place kept for its cancel goes.
    if (sender && IsTerminal(e) && !e.id.empty()) ch.handler->EndCall(e.id);
    r = FanOutLocked(file, sender, IsOutcome(e), frame, &dropped, &e);
  }
  StopAll(dropped);
  return r;
}

std::pair<std::string, bool> Hub::HandlerMode(const std::string& file) {
  std::lock_guard lk(mu_);
  auto it = chans_.find(file);
  if (it == chans_.end() || !it->second.handler) return {"", false};
  const std::string& mode = it->second.handler->mode();
  return {mode.empty() ? "raw" : mode, true};
}

std::pair<bool, int> Hub::RejectNamedForRawHandler(const std::string& file, const Envelope& request) {
  std::vector<SubPtr> dropped;
  int observers = 0;
  {
    std::lock_guard lk(mu_);
    if (closed_) return {false, 0};
    auto it = chans_.find(file);
    if (it == chans_.end() || !it->second.handler) return {false, 0};
    const std::string& mode = it->second.handler->mode();
    if (!mode.empty() && mode != "raw") return {false, 0};
    Envelope rej;
    rej.type = std::string(kTypeError);
    rej.id = request.id;
    rej.from = "process";
    rej.file = file;
    rej.helper = request.helper;
    rej.text = std::string(kRawHandlerText);
    rej.payload = std::string(kRawHandlerPayload);
    int64_t seq = NextSeqLocked();
    std::string bytes = sse::FrameJSON(seq, Encode(rej));
    if (bytes.empty()) return {true, 0};
    auto frame = std::make_shared<const std::string>(std::move(bytes));
    Channel& ch = it->second;
    if (!rej.id.empty() && !ch.terminal.contains(rej.id)) RetainLocked(file, ch, rej.id, seq, frame);
    observers = FanOutLocked(file, nullptr, true, frame, &dropped).observers;
  }
  StopAll(dropped);
  return {true, observers};
}

void Hub::ForgetTerminal(const std::string& file, const std::string& id) {
  std::lock_guard lk(mu_);
  auto it = chans_.find(file);
  if (it == chans_.end()) return;
  DropTerminalLocked(file, it->second, id);
  if (it->second.Empty()) chans_.erase(it);
}

void Hub::CloseChannel(const std::string& file) {
  std::vector<SubPtr> subs;
  {
    std::lock_guard lk(mu_);
    auto it = chans_.find(file);
    if (it == chans_.end()) return;
    Channel& ch = it->second;
    DropAllTerminalsLocked(file, ch);
    for (const auto& s : ch.subs) s->removed_ = true;
    subs = std::move(ch.subs);
    chans_.erase(it);
  }
  StopAll(subs);
}

void Hub::TransitionBinding(const std::string& file, bool bound) {
  std::vector<SubPtr> detached;
  {
    std::lock_guard lk(mu_);
    auto it = chans_.find(file);
    if (it == chans_.end()) return;
    Channel& ch = it->second;
    DropAllTerminalsLocked(file, ch);
    std::vector<SubPtr> subs = ch.subs;
    for (const auto& s : subs) {
      s->Discard();
      if (bound && s == ch.handler) continue;
      DetachLocked(ch, s);
      detached.push_back(s);
    }
    if (ch.subs.empty()) chans_.erase(it);
  }
  StopAll(detached);
}

void Hub::Shutdown() {
  std::vector<SubPtr> subs;
  {
    std::lock_guard lk(mu_);
    if (closed_) return;
    closed_ = true;
    for (auto& [file, ch] : chans_) {
      for (const auto& s : ch.subs) {
        s->removed_ = true;
        subs.push_back(s);
      }
    }
    chans_.clear();
    by_age_.clear();
    terminal_bytes_ = 0;
  }
  StopAll(subs);
}

int64_t Hub::TerminalBytes() const {
  std::lock_guard lk(mu_);
  return terminal_bytes_;
}

size_t Hub::Channels() const {
  std::lock_guard lk(mu_);
  return chans_.size();
}

size_t Hub::Retained(const std::string& file) const {
  std::lock_guard lk(mu_);
  auto it = chans_.find(file);
  return it == chans_.end() ? 0 : it->second.terminal.size();
}

bool Hub::Closed() const {
  std::lock_guard lk(mu_);
  return closed_;
}

}  // namespace fernwick::wire
