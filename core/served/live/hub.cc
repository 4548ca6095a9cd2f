#include "core/served/live/hub.h"

#include <fmt/format.h>

#include <chrono>

#include "core/served/page_tokens/rel_paths.h"
#include "core/served/answers/answers.h"
#include "lib/base/std_log.h"
#include "lib/base/strings.h"

namespace fernwick::servedlive {
namespace {

int64_t SystemMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string Quoted(std::string_view s) {
  auto q = servedfront::JsonStringify(json::Value(std::string(s)));
  return q ? *q : "\"\"";
}

std::string Frame(std::string_view json) { return fmt::format("data: {}\n\n", json); }

std::string NoticeJSON(std::string_view msg_type, std::string_view msg, std::string_view action,
                       const json::Value* data) {
  servedfront::OrderedObject o = {{"type", "notification"},
                                  {"msgType", std::string(msg_type)},
                                  {"msg", std::string(msg)}};
  if (!action.empty()) o.push_back({"action", std::string(action)});
  if (data != nullptr) o.push_back({"data", *data});
  auto text = servedfront::JsonStringify(o);
  if (!text) {
    LogLive(fmt::format("Refusing to notify with an unencodable payload: {}", text.error().message()));
    return "null";
  }
  return *text;
}

}  // namespace

void LogLive(std::string_view line) {
  base::StdLog(fmt::format("[LiveSync] {}", line));
}

std::string StreamKey(std::string_view root_id, std::string_view rel) {
  if (root_id.empty()) return std::string(rel);
  std::string key(root_id);
  key.push_back('\0');
  key.append(rel);
  return key;
}

bool SkipsDocument(const std::vector<std::string>& skip, std::string_view doc) {
  const std::string want = base::ToLower(pagetokens::CleanLensRel(doc));
  for (const std::string& s : skip)
    if (base::ToLower(pagetokens::CleanLensRel(s)) == want) return true;
  return false;
}

LiveHub::LiveHub(Clock now) : now_(now ? std::move(now) : Clock(SystemMs)), replay_(now_) {}

LiveHub& Hub() {
  static LiveHub* hub = new LiveHub();
  return *hub;
}

void LiveHub::Session(const std::function<void()>& step) {
  std::lock_guard lk(mu_);
  step();
}

Resume LiveHub::ResumeLocked(const std::string& key, std::string_view lane, int64_t since) {
  return replay_.ResumeFrom(key, lane, since);
}

void LiveHub::SubscribeLocked(const std::string& key, const std::shared_ptr<StreamQueue>& queue,
                              const std::string& tag, std::string_view lane) {
  std::vector<Subscriber>& subs = clients_[key];
  for (Subscriber& s : subs) {
    if (s.queue == queue && s.tag == tag) {
      s.lane = std::string(lane);
      return;
    }
  }
  subs.push_back(Subscriber{queue, tag, std::string(lane)});
}

void LiveHub::Unsubscribe(const std::string& key, const StreamQueue* queue, const std::string& tag) {
  std::lock_guard lk(mu_);
  auto it = clients_.find(key);
  if (it == clients_.end()) return;
  auto& subs = it->second;
  for (auto s = subs.begin(); s != subs.end(); ++s) {
    if (s->queue.get() == queue && s->tag == tag) {
      subs.erase(s);
      break;
    }
  }
  if (subs.empty()) clients_.erase(it);
}

int64_t LiveHub::NextSeqLocked() {
  const int64_t now = now_();
  last_seq_ = now > last_seq_ ? now : last_seq_ + 1;
  return last_seq_;
}

void LiveHub::WriteToAllLocked(const std::string& key, std::vector<Subscriber>& subs, std::string frame,
                               std::string_view label, std::string_view lane) {
  auto shared = std::make_shared<const std::string>(std::move(frame));
  bool dropped = false;
  for (Subscriber& s : subs) {
    const std::string_view own = s.lane.empty() ? std::string_view("live") : std::string_view(s.lane);
    if (lane != "all" && lane != own) continue;
    if (!s.queue->Put(s.tag, shared)) {
      LogLive(fmt::format("Failed to write ({}{}): the stream is closed or too far behind", label,
                          std::string_view(key).substr(key.find('\0') == std::string::npos ? 0 : key.find('\0') + 1)));
      s.queue = nullptr;
      dropped = true;
    }
  }
  if (dropped) std::erase_if(subs, [](const Subscriber& s) { return s.queue == nullptr; });
}

void LiveHub::Broadcast(const std::string& key, const LivePayload& p) {
  {
    std::lock_guard lk(mu_);
    if (!clients_.contains(key)) return;
  }
  // The page is quoted outside the lock; only the number is taken under it.
  const std::string lane = p.lane.empty() ? "live" : p.lane;
  const std::string head = fmt::format(R"({{"html":{},"sender":{},"seq":)", Quoted(p.html), Quoted(p.sender));
  std::string tail;
  if (p.identity_map) tail += fmt::format(R"(,"identityMap":{})", *p.identity_map);
  if (lane == "live" && !p.etag.empty()) tail += fmt::format(R"(,"etag":{})", Quoted(p.etag));
  tail += "}";
  std::lock_guard lk(mu_);
  auto it = clients_.find(key);
  if (it == clients_.end()) return;
  std::string frame;
  frame.reserve(head.size() + tail.size() + 32);
  frame.append("data: ").append(head).append(std::to_string(NextSeqLocked())).append(tail).append("\n\n");
  WriteToAllLocked(key, it->second, frame, "broadcast ", lane);
  if (it->second.empty()) clients_.erase(it);
}

void LiveHub::Notify(const std::string& key, std::string_view lane, std::string_view msg_type,
                     std::string_view msg, std::string_view action, const json::Value* data) {
  std::lock_guard lk(mu_);
  NextSeqLocked();
  auto it = clients_.find(key);
  if (it == clients_.end()) return;
  WriteToAllLocked(key, it->second, Frame(NoticeJSON(msg_type, msg, action, data)), "notify ",
                   lane.empty() ? "live" : lane);
  if (it->second.empty()) clients_.erase(it);
}

void LiveHub::NotifyFileChanged(std::string_view root_id, const std::vector<std::string>& skip,
                                std::string_view msg_type, std::string_view msg, std::string_view action,
                                const json::Value* data) {
  const std::string prefix = root_id.empty() ? std::string() : StreamKey(root_id, "");
  const std::string frame = Frame(NoticeJSON(msg_type, msg, action, data));
  std::lock_guard lk(mu_);
  for (auto it = clients_.lower_bound(prefix); it != clients_.end() && it->first.starts_with(prefix);) {
    if (SkipsDocument(skip, std::string_view(it->first).substr(prefix.size()))) {
      ++it;
      continue;
    }
    NextSeqLocked();
    WriteToAllLocked(it->first, it->second, frame, "notify ", "all");
    it = it->second.empty() ? clients_.erase(it) : std::next(it);
  }
}

int64_t LiveHub::last_seq() const {
  std::lock_guard lk(mu_);
  return last_seq_;
}

size_t LiveHub::SubscriberCount(const std::string& key) const {
  std::lock_guard lk(mu_);
  auto it = clients_.find(key);
  return it == clients_.end() ? 0 : it->second.size();
}

int64_t LiveHub::start_stamp() const {
  std::lock_guard lk(mu_);
  return replay_.last_seq();
}

}  // namespace fernwick::servedlive
