#include "core/pages/live_sync/hub.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/data/commit_record/read.h"
#include "core/pages/live_sync/frame.h"
#include "core/pages/live_sync/seq_file.h"
#include "lib/json/writer.h"

namespace fernwick::livesync {

namespace {

int64_t UnixMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Whether the anchored file still has a name.
bool Named(const platform::Anchor& a) {
  struct stat st {};
  return ::fstat(a.fd(), &st) == 0 && st.st_nlink > 0;
}

std::optional<platform::Anchor> Probe(const std::string& path) {
  auto a = platform::Anchor::New(path);
  if (!a) return std::nullopt;
  return std::move(*a);
}

using Page = std::shared_ptr<const std::string>;

// What a frame carrying a page counts as: the page and its other parts.
size_t HintOf(const Page& page, size_t rest) { return (page ? page->size() + page->size() / 16 : 0) + rest + 96; }

// A page as a frame carries it: the page itself, or (quoted) the page
// written as a JSON string already.
struct PagePart {
  Page page;
  bool quoted = false;
};

// The page written as a JSON string now, by a publisher that holds no
// document lock: the streams then only put the frame together.
PagePart QuotedNow(std::string_view page) {
  std::string q;
  AppendString(&q, page);
  return {std::make_shared<const std::string>(std::move(q)), true};
}

// The frame of {"html","sender","seq","identityMap"?,"etag"?,"saveId"?}, made later.
FrameRef LiveFrame(int64_t seq, PagePart part, std::string_view sender, std::string_view identity_map,
                   std::string_view etag, std::string_view save_id = "") {
  const size_t hint = HintOf(part.page, sender.size() + identity_map.size() + etag.size() + save_id.size());
  return FrameRef::Later(hint, [seq, hint, part = std::move(part), sender = std::string(sender),
                                identity_map = std::string(identity_map), etag = std::string(etag),
                                save_id = std::string(save_id)] {
    ObjectWriter o = ObjectWriter::ForFrame(seq, hint);
    if (part.quoted) o.Raw("html", *part.page);
    else o.Str("html", *part.page);
    o.Str("sender", sender).Int("seq", seq);
    if (!identity_map.empty()) o.Raw("identityMap", identity_map);
    o.StrOmitEmpty("etag", etag).StrOmitEmpty("saveId", save_id);
    return o.TakeFrame();
  });
}

// The frame of {"sender","seq","etag"?,"saveId"}: a stored page as the
// stream of the tab that saved it hears of it, without the page.
FrameRef OwnSaveFrame(int64_t seq, std::string_view sender, std::string_view etag, std::string_view save_id) {
  ObjectWriter o = ObjectWriter::ForFrame(seq, sender.size() + etag.size() + save_id.size() + 96);
  o.Str("sender", sender).Int("seq", seq).StrOmitEmpty("etag", etag).Str("saveId", save_id);
  return FrameRef::Ready(o.TakeFrame());
}

// The frame of {"type":"notification","msgType","action"?,"msg","seq","data"?}.
FrameRef NotifyFrame(int64_t seq, std::string_view msg_type, std::string_view action, std::string_view msg,
                     std::string_view data_json) {
  ObjectWriter o = ObjectWriter::ForFrame(seq, msg.size() + data_json.size() + 96);
  o.Str("type", "notification").Str("msgType", msg_type).StrOmitEmpty("action", action).Str("msg", msg).Int("seq", seq);
  if (!data_json.empty()) o.Raw("data", data_json);
  return FrameRef::Ready(o.TakeFrame());
}

// What an external-change notice carries.
struct ExternalNotice {
  std::string message, etag, save_id, recalc_json;
  Page page;  // null: the notice carries no page
  bool with_data = false;
};

// The warning notice of an external change, made later: its data holds
// {"kind":"external-change","html"?,"sender":"file-system","etag"?,"saveId"?,"recalculate"?}.
FrameRef ExternalNoticeFrame(int64_t seq, std::shared_ptr<const ExternalNotice> n) {
  const size_t hint = HintOf(n->page, n->message.size() + n->etag.size() + n->save_id.size() + n->recalc_json.size());
  return FrameRef::Later(hint, [seq, hint, n = std::move(n)] {
    ObjectWriter o = ObjectWriter::ForFrame(seq, hint);
    o.Str("type", "notification").Str("msgType", "warning").Str("msg", n->message).Int("seq", seq);
    if (n->with_data) {
      o.Begin("data").Str("kind", "external-change");
      if (n->page) o.Str("html", *n->page);
      o.Str("sender", "file-system").StrOmitEmpty("etag", n->etag).StrOmitEmpty("saveId", n->save_id);
      if (!n->recalc_json.empty()) o.Raw("recalculate", n->recalc_json);
      o.End();
    }
    return o.TakeFrame();
  });
}

}  // namespace

Hub::Hub(std::string seq_path, const base::Clock* clock)
    : closing_(base::WithCancel(base::Background())), seq_path_(std::move(seq_path)), clock_(clock) {
  const int64_t now = UnixMillis();
  auto high = ReadSeqHighWater(seq_path_);
  seq_ = high && *high >= now ? *high + 1 : now;
  persisted_ = high ? *high : 0;
  written_ = persisted_;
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
  auto next = std::chrono::steady_clock::now() + kJanitorEvery;
  while (!janitor_stop_) {
    janitor_cv_.wait_until(lk, next, [this] {
      return janitor_stop_ || !retired_.empty() || !retired_frames_.empty() || ahead_pending_;
    });
    if (ahead_pending_ && !janitor_stop_) {
      // The high water moves ahead of the numbers here, off the publishers'
      // way: they write it themselves only when the numbers catch up with it.
      const int64_t target = seq_ + kSeqHeadroom;
      lk.unlock();
      WriteHighWater(target);
      lk.lock();
      persisted_ = std::max(persisted_, target);
      ahead_pending_ = false;
      continue;
    }
    if (!retired_.empty() || !retired_frames_.empty()) {
      std::vector<platform::Anchor> closing = std::move(retired_);
      std::vector<FrameRef> freeing = std::move(retired_frames_);
      retired_.clear();
      retired_frames_.clear();
      lk.unlock();
      closing.clear();
      freeing.clear();
      lk.lock();
      continue;
    }
    if (janitor_stop_) break;
    if (const auto now = std::chrono::steady_clock::now(); now >= next) {
      ExpireLocked();
      next = now + kJanitorEvery;
    }
  }
}

int64_t Hub::NextSeqLocked() {
  const int64_t now = UnixMillis();
  seq_ = seq_ < now ? now : seq_ + 1;
  if (seq_ >= persisted_) {
    persisted_ = seq_ + kSeqHeadroom;
    WriteHighWater(persisted_);
  } else {
    AheadLocked();
  }
  return seq_;
}

void Hub::AheadLocked() {
  if (ahead_pending_ || !janitor_.joinable() || janitor_stop_ || seq_path_.empty()) return;
  if (seq_ + kSeqHeadroom / 2 < persisted_) return;
  ahead_pending_ = true;
  janitor_cv_.notify_all();
}

void Hub::WriteHighWater(int64_t value) {
  std::lock_guard lk(write_mu_);
  if (value <= written_) return;
  if (write_hook_) write_hook_(value);
  WriteSeqHighWater(seq_path_, value);
  written_ = value;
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
  RetainedFrame& f = b.frames.front();
  if (janitor_.joinable() && !janitor_stop_ && retired_frames_.size() < kRetiredFrames &&
      f.frame.SizeHint() >= (1u << 20)) {
    retired_frames_.push_back(std::move(f.frame));
    janitor_cv_.notify_all();
  }
  const int64_t n = f.bytes;
  b.bytes -= n;
  replay_bytes_ -= n;
  replay_frames_ -= 1;
  b.dropped_through = std::max(b.dropped_through, f.seq);
  b.frames.pop_front();
}

void Hub::DropFramesLocked(Incarnation& inc) {
  for (LaneBucket* b : {&inc.live, &inc.saved}) {
    for (const RetainedFrame& f : b->frames) {
      replay_bytes_ -= f.bytes;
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
  bool retired = false;
  {
    std::lock_guard lk(mu_);
    auto it = incs_.find(path);
    if (it == incs_.end()) return;
    std::swap(it->second.anchor, anchor);
    it->second.last_touch = Now();
    // The replaced file's handle is closed by the janitor when it runs,
    // else here after the lock. A file that keeps a name (one a save keeps
    // to write over next) frees nothing when closed: it is closed here, so
    // that the next save finds it open nowhere.
    if (anchor && janitor_.joinable() && !janitor_stop_ && retired_.size() < kRetiredAnchors && !Named(*anchor)) {
      retired_.push_back(std::move(*anchor));
      anchor.reset();
      retired = true;
    }
  }
  if (retired) janitor_cv_.notify_all();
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

void Hub::RetainLocked(const std::string& path, Lane lane, int64_t seq, const FrameRef& frame) {
  Incarnation& inc = EnsureIncarnationLocked(path);
  const TimePoint now = Now();
  inc.last_touch = now;
  LaneBucket& b = inc.Bucket(lane);
  const int64_t n = static_cast<int64_t>(frame.SizeHint());
  if (n > kMaxRetainedFrame) {
    b.dropped_through = std::max(b.dropped_through, seq);
    return;
  }
  b.frames.push_back(RetainedFrame{seq, frame, n, now});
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

void Hub::Kicks::Add(const SubscriberPtr& s) {
  if (s->outlet && (outlets_.empty() || outlets_.back() != s->outlet)) outlets_.push_back(s->outlet);
}

void Hub::Kicks::Run() {
  size_t wrote = 0;
  for (const auto& o : outlets_) {
    if (wrote < kPublisherWrites) wrote += o->Kick();
    else o->Wake();
  }
  outlets_.clear();
}

int Hub::EnqueueLocked(const std::string& path, Lane lane, int64_t seq, const FrameRef& frame, Dropped* dropped,
                       Kicks* kicks, std::string_view stream_id, const FrameRef& own) {
  RetainLocked(path, lane, seq, frame);
  auto it = subs_.find(path);
  if (it == subs_.end()) return 0;
  int delivered = 0;
  Dropped full;
  for (const auto& s : it->second) {
    if (s->lane != lane) continue;
    const bool saver = own && !stream_id.empty() && s->stream_id == stream_id;
    if (s->ch->TrySend(Queued{s->tag, saver ? own : frame})) {
      ++delivered;
      kicks->Add(s);
      if (!saver && s->outlet) kicks->wants_whole = true;
    } else {
      full.push_back(s);
    }
  }
  DropLocked(path, full);
  dropped->insert(dropped->end(), full.begin(), full.end());
  return delivered;
}

void Hub::StampLocked(const std::string& path, Lane lane, const FrameRef& frame, Dropped* dropped, Kicks* kicks) {
  auto it = subs_.find(path);
  if (it == subs_.end()) return;
  Dropped full;
  for (const auto& s : it->second) {
    if (s->lane != lane) continue;
    if (s->ch->TrySend(Queued{s->tag, frame})) kicks->Add(s);
    else full.push_back(s);
  }
  DropLocked(path, full);
  dropped->insert(dropped->end(), full.begin(), full.end());
}

Dropped Hub::Relay(const std::string& path, std::string page, std::string_view sender, std::string_view etag,
                   std::string_view identity_map) {
  PagePart owned = QuotedNow(page);
  Kicks kicks;
  Dropped dropped;
  FrameRef frame;
  {
    std::lock_guard lk(mu_);
    if (closed_) return dropped;
    const int64_t seq = NextSeqLocked();
    frame = LiveFrame(seq, std::move(owned), sender, identity_map, etag);
    EnqueueLocked(path, Lane::kLive, seq, frame, &dropped, &kicks);
  }
  // Made here, where no document lock is held, for the streams' outlets to
  // write as it is.
  if (!kicks.empty()) (void)frame.Bytes();
  kicks.Run();
  return dropped;
}

Dropped Hub::BroadcastStored(const std::string& path, base::SharedBytes page, std::string_view sender,
                             std::string_view etag, bool quote_now, const StoredBy& by) {
  PagePart owned = quote_now ? QuotedNow(page.view())
                   : page.shared() ? PagePart{page.shared()}
                                   : PagePart{std::make_shared<const std::string>()};
  FrameRef stamp;
  if (!etag.empty()) stamp = FrameRef::Ready("data: " + ObjectWriter().Str("etag", etag).Take() + "\n\n");
  // Only a save with both ids can be told to its own stream without its page.
  const std::string_view saver = by.save_id.empty() ? std::string_view() : by.stream_id;
  Kicks kicks;
  Dropped dropped;
  FrameRef frame;
  {
    std::lock_guard lk(mu_);
    if (closed_) return dropped;
    const int64_t seq = NextSeqLocked();
    FrameRef own;
    if (!saver.empty()) own = OwnSaveFrame(seq, sender, etag, by.save_id);
    frame = LiveFrame(seq, std::move(owned), sender, "", etag, by.save_id);
    EnqueueLocked(path, Lane::kSaved, seq, frame, &dropped, &kicks, saver, own);
    if (stamp) StampLocked(path, Lane::kLive, stamp, &dropped, &kicks);
  }
  // A page quoted already is put together here when a stream takes the
  // whole frame; else the first stream that writes it encodes it.
  if (quote_now && kicks.wants_whole) (void)frame.Bytes();
  kicks.Run();
  return dropped;
}

ExternalResult Hub::PublishExternalChangeWith(const std::string& path, std::string_view message,
                                              std::string_view page, std::string_view etag, std::string_view save_id,
                                              const std::optional<RecalcFrame>& recalc) {
  auto anchor = Probe(path);
  const bool ordered = commitrecord::Ordered(page);
  auto owned = std::make_shared<const std::string>(page);
  auto notice = std::make_shared<ExternalNotice>();
  notice->message = std::string(message);
  notice->etag = std::string(etag);
  notice->save_id = std::string(save_id);
  if (page.size() <= kNoticePageLimit) {
    notice->page = owned;
    notice->with_data = true;
    if (recalc) notice->recalc_json = ObjectWriter().Str("id", recalc->id).Str("etag", recalc->etag).Take();
  } else if (!save_id.empty()) {
    notice->with_data = true;
  }
  const bool with_data = notice->with_data;
  Kicks kicks;
  std::lock_guard lk(mu_);
  ExternalResult out;
  if (closed_) return out;
  ObserveIdentityLocked(path, std::move(anchor));
  const int64_t notice_seq = NextSeqLocked();
  int live = EnqueueLocked(path, Lane::kLive, notice_seq, ExternalNoticeFrame(notice_seq, std::move(notice)),
                           &out.dropped, &kicks);
  out.with_data = with_data ? live : 0;
  const int64_t page_seq = NextSeqLocked();
  int saved = EnqueueLocked(path, Lane::kSaved, page_seq,
                            LiveFrame(page_seq, PagePart{std::move(owned)}, "file-system", "",
                                      ordered ? etag : std::string_view()),
                            &out.dropped, &kicks);
  out.delivered = live + saved > 0;
  return out;
}

Dropped Hub::NotifyLocked(const std::string& path, std::string_view msg_type, std::string_view action,
                          std::string_view message, std::string_view data_json, Kicks* kicks) {
  Dropped dropped;
  if (closed_) return dropped;
  const int64_t seq = NextSeqLocked();
  EnqueueLocked(path, Lane::kLive, seq, NotifyFrame(seq, msg_type, action, message, data_json), &dropped, kicks);
  return dropped;
}

Dropped Hub::NotifyWarning(const std::string& path, std::string_view message) {
  Kicks kicks;
  std::lock_guard lk(mu_);
  return NotifyLocked(path, "warning", "", message, "", &kicks);
}

Dropped Hub::NotifyGuard(const std::string& path, std::string_view action, std::string_view message,
                         const json::Value& data) {
  auto encoded = json::Write(data, json::GoNoHtmlOptions());
  if (!encoded) return {};
  Kicks kicks;
  std::lock_guard lk(mu_);
  return NotifyLocked(path, "data-loss", action, message, *encoded, &kicks);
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
  Kicks kicks;
  std::lock_guard lk(mu_);
  Dropped dropped;
  if (closed_) return dropped;
  for (const std::string& p : kept) {
    for (Lane lane : {Lane::kLive, Lane::kSaved}) {
      const int64_t seq = NextSeqLocked();
      EnqueueLocked(p, lane, seq, NotifyFrame(seq, "info", "", kFileChangedMessage, data), &dropped, &kicks);
    }
  }
  return dropped;
}

std::vector<SubscriberPtr> Hub::SendFlush(const std::function<bool(const std::string&)>& filter) {
  std::vector<std::string> kept;
  for (auto& p : SubscribedPaths()) {
    if (filter(p)) kept.push_back(std::move(p));
  }
  Kicks kicks;
  std::lock_guard lk(mu_);
  std::vector<SubscriberPtr> reached;
  if (closed_) return reached;
  for (const std::string& p : kept) {
    auto it = subs_.find(p);
    if (it == subs_.end()) continue;
    const int64_t seq = NextSeqLocked();
    auto frame = FrameRef::Ready(ObjectWriter::ForFrame(seq).Str("type", "flush").Int("seq", seq).TakeFrame());
    for (const auto& s : it->second) {
      if (s->ch->TrySend(Queued{s->tag, frame})) {
        reached.push_back(s);
        kicks.Add(s);
      }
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
    retired_.clear();
    retired_frames_.clear();
    replay_frames_ = 0;
    replay_bytes_ = 0;
  }
  janitor_cv_.notify_all();
  if (janitor.joinable()) janitor.join();
}

}  // namespace fernwick::livesync
