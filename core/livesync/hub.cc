#include "core/livesync/hub.h"

#include <algorithm>

#include "core/commitrecord/read.h"
#include "core/livesync/frame.h"
#include "core/livesync/seq_file.h"
#include "lib/json/writer.h"

namespace fernwick::livesync {

namespace {

int64_t UnixMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<platform::Anchor> Probe(const std::string& path) {
  auto a = platform::Anchor::New(path);
  if (!a) return std::nullopt;
  return std::move(*a);
}

std::shared_ptr<const std::string> Shared(std::string s) {
  return std::make_shared<const std::string>(std::move(s));
}

// The frame of {"html","sender","seq","identityMap"?,"etag"?}.
std::shared_ptr<const std::string> LiveFrame(int64_t seq, std::string_view html, std::string_view sender,
                                             std::string_view identity_map, std::string_view etag) {
  ObjectWriter o = ObjectWriter::ForFrame(seq);
  o.Str("html", html).Str("sender", sender).Int("seq", seq);
  if (!identity_map.empty()) o.Raw("identityMap", identity_map);
  o.StrOmitEmpty("etag", etag);
  return Shared(o.TakeFrame());
}

// The frame of {"type":"notification","msgType","action"?,"msg","seq","data"?}.
std::shared_ptr<const std::string> NotifyFrame(int64_t seq, std::string_view msg_type, std::string_view action,
                                               std::string_view msg, std::string_view data_json) {
  ObjectWriter o = ObjectWriter::ForFrame(seq);
  o.Str("type", "notification").Str("msgType", msg_type).StrOmitEmpty("action", action).Str("msg", msg).Int("seq", seq);
  if (!data_json.empty()) o.Raw("data", data_json);
  return Shared(o.TakeFrame());
}

}  // namespace

Hub::Hub(std::string seq_path, const base::Clock* clock)
    : closing_(base::WithCancel(base::Background())), seq_path_(std::move(seq_path)), clock_(clock) {
  const int64_t now = UnixMillis();
  auto high = ReadSeqHighWater(seq_path_);
  seq_ = high && *high >= now ? *high + 1 : now;
  persisted_ = high ? *high : 0;
}

Hub::~Hub() { Shutdown(); }

TimePoint Hub::Now() const { return clock_ ? clock_->Now() : std::chrono::system_clock::now(); }

void Hub::StartJanitor() {
  std::lock_guard lk(mu_);
  if (closed_ || janitor_.joinable()) return;
  janitor_ = std::thread([this] { JanitorLoop(); });
}

void Hub::JanitorLoop() {
  std::unique_lock lk(mu_);
  while (!janitor_stop_) {
    janitor_cv_.wait_for(lk, kJanitorEvery, [this] { return janitor_stop_; });
    if (janitor_stop_) break;
    ExpireLocked();
  }
}

int64_t Hub::NextSeqLocked() {
  const int64_t now = UnixMillis();
  seq_ = seq_ < now ? now : seq_ + 1;
  if (seq_ >= persisted_) {
    persisted_ = seq_ + kSeqHeadroom;
    WriteSeqHighWater(seq_path_, persisted_);
  }
  return seq_;
}

int64_t Hub::Seq() {
  std::lock_guard lk(mu_);
  return seq_;
}

std::pair<size_t, int64_t> Hub::Retained() {
  std::lock_guard lk(mu_);
  return {replay_frames_, replay_bytes_};
}

Hub::Incarnation& Hub::EnsureIncarnationLocked(const std::string& path) {
  auto it = incs_.find(path);
  if (it != incs_.end()) return it->second;
  Incarnation& inc = incs_[path];
  inc.last_touch = Now();
  return inc;
}

void Hub::DropFrontLocked(LaneBucket& b) {
  const RetainedFrame& f = b.frames.front();
  const int64_t n = static_cast<int64_t>(f.frame->size());
  b.bytes -= n;
  replay_bytes_ -= n;
  replay_frames_ -= 1;
  b.dropped_through = std::max(b.dropped_through, f.seq);
  b.frames.pop_front();
}

void Hub::DropFramesLocked(Incarnation& inc) {
  for (LaneBucket* b : {&inc.live, &inc.saved}) {
    for (const RetainedFrame& f : b->frames) {
      replay_bytes_ -= static_cast<int64_t>(f.frame->size());
      replay_frames_ -= 1;
    }
    b->frames.clear();
    b->bytes = 0;
  }
}

void Hub::DeleteCursorsOfPathLocked(const std::string& path) {
  for (auto it = cursors_.begin(); it != cursors_.end();) {
    if (it->second.path == path) it = cursors_.erase(it);
    else ++it;
  }
}

void Hub::ObserveIdentityLocked(const std::string& path, std::optional<platform::Anchor> anchor) {
  Incarnation& inc = EnsureIncarnationLocked(path);
  if (inc.anchor) {
    if (anchor && inc.anchor->Same(*anchor)) return;  // the probe's handle closes here
    DropFramesLocked(inc);
    DeleteCursorsOfPathLocked(path);
    inc.anchor = std::move(anchor);
    inc.generation += 1;
    inc.last_touch = Now();
    return;
  }
  if (!anchor) return;
  inc.anchor = std::move(anchor);
  inc.last_touch = Now();
}

void Hub::AcceptServerReplacement(const std::string& path) {
  {
    std::lock_guard lk(mu_);
    if (!incs_.contains(path)) return;
  }
  auto anchor = Probe(path);
  std::lock_guard lk(mu_);
  auto it = incs_.find(path);
  if (it == incs_.end()) return;
  it->second.anchor = std::move(anchor);
  it->second.last_touch = Now();
}

void Hub::MarkAbsent(const std::string& path) {
  std::lock_guard lk(mu_);
  auto it = incs_.find(path);
  if (it == incs_.end()) return;
  Incarnation& inc = it->second;
  for (LaneBucket* b : {&inc.live, &inc.saved}) {
    while (!b->frames.empty()) DropFrontLocked(*b);
  }
  if (!inc.anchor) {
    DeleteCursorsOfPathLocked(path);
    inc.generation += 1;
  }
}

std::string Hub::CursorKey(const std::string& path, int64_t generation, Lane lane, const std::string& resume_id) {
  std::string k = path;
  k.push_back('\0');
  k += std::to_string(generation);
  k.push_back('\0');
  k += LaneName(lane);
  k.push_back('\0');
  k += resume_id;
  return k;
}

std::pair<int64_t, bool> Hub::ResumePointLocked(const SubscriberPtr& s, int64_t generation) {
  if (s->last_event_id >= 1 && s->last_event_id <= seq_) {
    if (!s->resume_id.empty()) {
      std::string key = CursorKey(s->key, generation, s->lane, s->resume_id);
      auto it = cursors_.find(key);
      if (it == cursors_.end()) {
        cursors_[key] = ResumeCursor{s->key, generation, s->lane, s->resume_id, s->last_event_id, std::nullopt};
      } else {
        it->second.disconnect_at.reset();
      }
    }
    return {s->last_event_id, true};
  }
  if (!s->resume_id.empty()) {
    std::string key = CursorKey(s->key, generation, s->lane, s->resume_id);
    auto it = cursors_.find(key);
    if (it != cursors_.end() && it->second.generation == generation) {
      it->second.disconnect_at.reset();
      return {it->second.baseline, true};
    }
    cursors_[key] = ResumeCursor{s->key, generation, s->lane, s->resume_id, seq_, std::nullopt};
    return {seq_, false};
  }
  return {seq_, false};
}

AddResult Hub::Add(const SubscriberPtr& s) {
  auto anchor = Probe(s->key);
  std::lock_guard lk(mu_);
  ExpireLocked();
  AddResult out;
  if (closed_) {
    s->Stop();
    out.resume_point = seq_;
    return out;
  }
  subs_[s->key].push_back(s);
  auto before_it = incs_.find(s->key);
  const int64_t before = before_it == incs_.end() ? 0 : before_it->second.generation;
  ObserveIdentityLocked(s->key, std::move(anchor));
  Incarnation& inc = incs_.at(s->key);
  auto [point, resumed] = ResumePointLocked(s, inc.generation);
  LaneBucket& b = inc.Bucket(s->lane);
  for (const RetainedFrame& f : b.frames) {
    if (f.seq > point) out.replay.push_back(f.frame);
  }
  out.resume_point = point;
  out.resync = resumed && (before == 0 || before != inc.generation || point < b.dropped_through);
  return out;
}

void Hub::Remove(const SubscriberPtr& s) {
  std::lock_guard lk(mu_);
  auto it = subs_.find(s->key);
  if (it == subs_.end()) return;
  auto& set = it->second;
  auto pos = std::find(set.begin(), set.end(), s);
  if (pos == set.end()) return;
  set.erase(pos);
  if (set.empty()) subs_.erase(it);
  if (s->resume_id.empty()) return;
  const TimePoint now = Now();
  for (auto& [k, c] : cursors_) {
    if (c.path == s->key && c.lane == s->lane && c.resume_id == s->resume_id && !c.disconnect_at) c.disconnect_at = now;
  }
}

void Hub::DropSubscribers(const std::string& path) {
  std::vector<SubscriberPtr> copy;
  {
    std::lock_guard lk(mu_);
    auto it = subs_.find(path);
    if (it != subs_.end()) copy = it->second;
  }
  for (const auto& s : copy) s->Stop();
}

void Hub::RetainLocked(const std::string& path, Lane lane, int64_t seq,
                       const std::shared_ptr<const std::string>& frame) {
  Incarnation& inc = EnsureIncarnationLocked(path);
  const TimePoint now = Now();
  inc.last_touch = now;
  LaneBucket& b = inc.Bucket(lane);
  const int64_t n = static_cast<int64_t>(frame->size());
  if (n > kMaxRetainedFrame) {
    b.dropped_through = std::max(b.dropped_through, seq);
    return;
  }
  b.frames.push_back(RetainedFrame{seq, frame, now});
  b.bytes += n;
  replay_bytes_ += n;
  replay_frames_ += 1;
  while (b.frames.size() > kLaneFrames || b.bytes > kLaneBytes) DropFrontLocked(b);
  while (replay_frames_ > kHubFrames || replay_bytes_ > kHubBytes) {
    if (!DropGlobalOldestLocked()) break;
  }
}

bool Hub::DropGlobalOldestLocked() {
  LaneBucket* oldest = nullptr;
  for (auto& [path, inc] : incs_) {
    for (LaneBucket* b : {&inc.live, &inc.saved}) {
      if (b->frames.empty()) continue;
      if (!oldest || b->frames.front().published_at < oldest->frames.front().published_at) oldest = b;
    }
  }
  if (!oldest) return false;
  DropFrontLocked(*oldest);
  return true;
}

void Hub::DropLocked(const std::string& path, const Dropped& full) {
  if (full.empty()) return;
  auto it = subs_.find(path);
  if (it != subs_.end()) {
    auto& set = it->second;
    std::erase_if(set, [&](const SubscriberPtr& s) { return std::find(full.begin(), full.end(), s) != full.end(); });
    if (set.empty()) subs_.erase(it);
  }
  for (const auto& s : full) s->Stop();
}

int Hub::EnqueueLocked(const std::string& path, Lane lane, int64_t seq,
                       const std::shared_ptr<const std::string>& frame, Dropped* dropped) {
  RetainLocked(path, lane, seq, frame);
  auto it = subs_.find(path);
  if (it == subs_.end()) return 0;
  int delivered = 0;
  Dropped full;
  for (const auto& s : it->second) {
    if (s->lane != lane) continue;
    if (s->ch->TrySend(Queued{s->tag, frame})) {
      ++delivered;
    } else {
      full.push_back(s);
    }
  }
  DropLocked(path, full);
  dropped->insert(dropped->end(), full.begin(), full.end());
  return delivered;
}

void Hub::StampLocked(const std::string& path, Lane lane, const std::shared_ptr<const std::string>& frame,
                      Dropped* dropped) {
  auto it = subs_.find(path);
  if (it == subs_.end()) return;
  Dropped full;
  for (const auto& s : it->second) {
    if (s->lane != lane) continue;
    if (!s->ch->TrySend(Queued{s->tag, frame})) full.push_back(s);
  }
  DropLocked(path, full);
  dropped->insert(dropped->end(), full.begin(), full.end());
}

Dropped Hub::Relay(const std::string& path, std::string_view page, std::string_view sender, std::string_view etag,
                   std::string_view identity_map) {
  std::lock_guard lk(mu_);
  Dropped dropped;
  if (closed_) return dropped;
  const int64_t seq = NextSeqLocked();
  EnqueueLocked(path, Lane::kLive, seq, LiveFrame(seq, page, sender, identity_map, etag),
                &dropped);
  return dropped;
}

Dropped Hub::BroadcastStored(const std::string& path, std::string_view page, std::string_view sender,
                             std::string_view etag) {
  std::lock_guard lk(mu_);
  Dropped dropped;
  if (closed_) return dropped;
  const int64_t seq = NextSeqLocked();
  EnqueueLocked(path, Lane::kSaved, seq, LiveFrame(seq, page, sender, "", etag), &dropped);
  if (!etag.empty()) {
    std::string stamp = "data: ";
    stamp += ObjectWriter().Str("etag", etag).Take();
    stamp += "\n\n";
    StampLocked(path, Lane::kLive, Shared(std::move(stamp)), &dropped);
  }
  return dropped;
}

ExternalResult Hub::PublishExternalChangeWith(const std::string& path, std::string_view message,
                                              std::string_view page, std::string_view etag, std::string_view save_id,
                                              const std::optional<RecalcFrame>& recalc) {
  auto anchor = Probe(path);
  const bool ordered = commitrecord::Ordered(page);
  std::lock_guard lk(mu_);
  ExternalResult out;
  if (closed_) return out;
  ObserveIdentityLocked(path, std::move(anchor));
  std::string data;
  if (page.size() <= kNoticePageLimit) {
    ObjectWriter o;
    o.Str("kind", "external-change").Str("html", page).Str("sender", "file-system").StrOmitEmpty("etag", etag);
    o.StrOmitEmpty("saveId", save_id);
    if (recalc) o.Raw("recalculate", ObjectWriter().Str("id", recalc->id).Str("etag", recalc->etag).Take());
    data = o.Take();
  } else if (!save_id.empty()) {
    ObjectWriter o;
    o.Str("kind", "external-change").Str("sender", "file-system").StrOmitEmpty("etag", etag).Str("saveId", save_id);
    data = o.Take();
  }
  const int64_t notice_seq = NextSeqLocked();
  int live = EnqueueLocked(path, Lane::kLive, notice_seq,
                           NotifyFrame(notice_seq, "warning", "", message, data),
                           &out.dropped);
  out.with_data = data.empty() ? 0 : live;
  const int64_t page_seq = NextSeqLocked();
  int saved = EnqueueLocked(
      path, Lane::kSaved, page_seq,
      LiveFrame(page_seq, page, "file-system", "", ordered ? etag : std::string_view()),
      &out.dropped);
  out.delivered = live + saved > 0;
  return out;
}

Dropped Hub::NotifyLocked(const std::string& path, std::string_view msg_type, std::string_view action,
                          std::string_view message, std::string_view data_json) {
  Dropped dropped;
  if (closed_) return dropped;
  const int64_t seq = NextSeqLocked();
  EnqueueLocked(path, Lane::kLive, seq, NotifyFrame(seq, msg_type, action, message, data_json),
                &dropped);
  return dropped;
}

Dropped Hub::NotifyWarning(const std::string& path, std::string_view message) {
  std::lock_guard lk(mu_);
  return NotifyLocked(path, "warning", "", message, "");
}

Dropped Hub::NotifyGuard(const std::string& path, std::string_view action, std::string_view message,
                         const json::Value& data) {
  auto encoded = json::Write(data, json::GoNoHtmlOptions());
  if (!encoded) return {};
  std::lock_guard lk(mu_);
  return NotifyLocked(path, "data-loss", action, message, *encoded);
}

std::vector<std::string> Hub::SubscribedPaths() {
  std::lock_guard lk(mu_);
  std::vector<std::string> paths;
  paths.reserve(subs_.size());
  for (const auto& [p, set] : subs_) paths.push_back(p);
  return paths;
}

Dropped Hub::NotifyFileChanged(const std::function<bool(const std::string&)>& filter, std::string_view kind,
                               std::string_view asset_path, std::string_view change, std::string_view stamp) {
  std::vector<std::string> kept;
  for (auto& p : SubscribedPaths()) {
    if (filter(p)) kept.push_back(std::move(p));
  }
  std::string data =
      ObjectWriter().Str("kind", kind).Str("path", asset_path).Str("change", change).Str("stamp", stamp).Take();
  std::lock_guard lk(mu_);
  Dropped dropped;
  if (closed_) return dropped;
  for (const std::string& p : kept) {
    for (Lane lane : {Lane::kLive, Lane::kSaved}) {
      const int64_t seq = NextSeqLocked();
      EnqueueLocked(p, lane, seq, NotifyFrame(seq, "info", "", kFileChangedMessage, data),
                    &dropped);
    }
  }
  return dropped;
}

std::vector<SubscriberPtr> Hub::SendFlush(const std::function<bool(const std::string&)>& filter) {
  std::vector<std::string> kept;
  for (auto& p : SubscribedPaths()) {
    if (filter(p)) kept.push_back(std::move(p));
  }
  std::lock_guard lk(mu_);
  std::vector<SubscriberPtr> reached;
  if (closed_) return reached;
  for (const std::string& p : kept) {
    auto it = subs_.find(p);
    if (it == subs_.end()) continue;
    const int64_t seq = NextSeqLocked();
    auto frame = Shared(ObjectWriter::ForFrame(seq).Str("type", "flush").Int("seq", seq).TakeFrame());
    for (const auto& s : it->second) {
      if (s->ch->TrySend(Queued{s->tag, frame})) reached.push_back(s);
    }
  }
  return reached;
}

bool Hub::AnyOpen(const std::vector<SubscriberPtr>& subs) {
  std::lock_guard lk(mu_);
  for (const auto& s : subs) {
    auto it = subs_.find(s->key);
    if (it != subs_.end() && std::find(it->second.begin(), it->second.end(), s) != it->second.end()) return true;
  }
  return false;
}

void Hub::Expire() {
  std::lock_guard lk(mu_);
  ExpireLocked();
}

void Hub::ExpireLocked() {
  const TimePoint now = Now();
  for (auto& [path, inc] : incs_) {
    for (LaneBucket* b : {&inc.live, &inc.saved}) {
      while (!b->frames.empty() && now - b->frames.front().published_at > kRetention) DropFrontLocked(*b);
    }
  }
  std::erase_if(cursors_, [&](const auto& kv) {
    return kv.second.disconnect_at && now - *kv.second.disconnect_at > kRetention;
  });
  ReapIncarnationsLocked();
  CapDisconnectedCursorsLocked();
}

void Hub::ReapIncarnationsLocked() {
  std::unordered_map<std::string, bool> has_cursor;
  for (const auto& [k, c] : cursors_) has_cursor[c.path] = true;
  std::erase_if(incs_, [&](const auto& kv) {
    const Incarnation& inc = kv.second;
    return !subs_.contains(kv.first) && inc.live.frames.empty() && inc.saved.frames.empty() &&
           !has_cursor.contains(kv.first);
  });
  std::vector<std::pair<TimePoint, std::string>> idle;
  for (const auto& [p, inc] : incs_) {
    if (!subs_.contains(p)) idle.emplace_back(inc.last_touch, p);
  }
  if (idle.size() <= kIdleIncarnations) return;
  std::stable_sort(idle.begin(), idle.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i + kIdleIncarnations < idle.size(); ++i) {
    auto it = incs_.find(idle[i].second);
    DropFramesLocked(it->second);
    DeleteCursorsOfPathLocked(idle[i].second);
    incs_.erase(it);
  }
}

void Hub::CapDisconnectedCursorsLocked() {
  std::vector<std::pair<TimePoint, std::string>> gone;
  for (const auto& [k, c] : cursors_) {
    if (c.disconnect_at) gone.emplace_back(*c.disconnect_at, k);
  }
  if (gone.size() <= kDisconnectedCursors) return;
  std::stable_sort(gone.begin(), gone.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i + kDisconnectedCursors < gone.size(); ++i) cursors_.erase(gone[i].second);
}

void Hub::Shutdown() {
  std::thread janitor;
  {
    std::lock_guard lk(mu_);
    if (closed_) return;
    closed_ = true;
    closing_.Cancel();
    janitor_stop_ = true;
    janitor = std::move(janitor_);
    for (auto& [p, set] : subs_) {
      for (const auto& s : set) s->Stop();
    }
    subs_.clear();
    incs_.clear();
    cursors_.clear();
    replay_frames_ = 0;
    replay_bytes_ = 0;
  }
  janitor_cv_.notify_all();
  if (janitor.joinable()) janitor.join();
}

}  // namespace fernwick::livesync
