#include "core/apps/bridge/bridge.h"


namespace fernwick::appbridge {

namespace {

std::string QuietKey(const std::string& id, const std::string& topic) {
  std::string k = id;
  k.push_back('\0');
  k += topic;
  return k;
}

Slot& SlotIn(std::map<std::string, std::unique_ptr<Slot>>& slots, const std::string& id) {
  auto& s = slots[id];
  if (!s) s = std::make_unique<Slot>();
  return *s;
}

}  // namespace

Bridge::Bridge(Env env) : env_(std::move(env)) {}

Bridge::~Bridge() { Stop(); }

void Bridge::Handle(std::string power, Handler h) {
  std::unique_lock lock(reg_mu_);
  handlers_[std::move(power)] = std::move(h);
}

void Bridge::HandlePrefix(std::string prefix, Handler h) {
  std::unique_lock lock(reg_mu_);
  for (auto& [p, old] : prefixes_) {
    if (p == prefix) {
      old = std::move(h);
      return;
    }
  }
  prefixes_.emplace_back(std::move(prefix), std::move(h));
}

void Bridge::HandlePrefixNow(std::string prefix, NowHandler h) {
  std::unique_lock lock(reg_mu_);
  for (auto& [p, old] : now_prefixes_) {
    if (p == prefix) {
      old = std::move(h);
      return;
    }
  }
  now_prefixes_.emplace_back(std::move(prefix), std::move(h));
}

void Bridge::OnFrame(std::string type, FrameHandler h) {
  std::unique_lock lock(reg_mu_);
  frames_[std::move(type)] = std::move(h);
}

void Bridge::AddPart(PartHooks hooks) {
  std::unique_lock lock(reg_mu_);
  parts_.push_back(std::move(hooks));
}

Handler Bridge::HandlerOf(const std::string& power) const {
  std::shared_lock lock(reg_mu_);
  if (auto it = handlers_.find(power); it != handlers_.end()) return it->second;
  for (const auto& [prefix, h] : prefixes_) {
    if (power.starts_with(prefix)) return h;
  }
  return nullptr;
}

NowHandler Bridge::NowHandlerOf(const std::string& power) const {
  std::shared_lock lock(reg_mu_);
  for (const auto& [prefix, h] : now_prefixes_) {
    if (power.starts_with(prefix)) return h;
  }
  return nullptr;
}

std::vector<PartHooks> Bridge::Parts() const {
  std::shared_lock lock(reg_mu_);
  return parts_;
}

FrameHandler Bridge::FrameHandlerOf(const std::string& type) const {
  std::shared_lock lock(reg_mu_);
  auto it = frames_.find(type);
  return it == frames_.end() ? nullptr : it->second;
}



std::shared_ptr<AppSession> Bridge::SessionOf(const std::string& id) const {
  std::lock_guard lock(sessions_mu_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<AppSession>> Bridge::Sessions() const {
  std::lock_guard lock(sessions_mu_);
  std::vector<std::shared_ptr<AppSession>> out;
  out.reserve(sessions_.size());
  for (const auto& [id, s] : sessions_) out.push_back(s);
  return out;
}

void Bridge::Forget(const std::string& id, const AppSession* s) {
  std::lock_guard lock(sessions_mu_);
  auto it = sessions_.find(id);
  if (it != sessions_.end() && it->second.get() == s) sessions_.erase(it);
}

Slot& Bridge::AskSlot(const std::string& id) {
  std::lock_guard lock(slots_mu_);
  return SlotIn(ask_slots_, id);
}

Slot& Bridge::AnswerSlot(const std::string& id) {
  std::lock_guard lock(slots_mu_);
  return SlotIn(answer_slots_, id);
}

bool Bridge::IsQuiet(const std::string& id, const std::string& topic) const {
  std::lock_guard lock(quiet_mu_);
  auto it = quiet_.find(QuietKey(id, topic));
  return it != quiet_.end() && std::chrono::steady_clock::now() < it->second;
}

void Bridge::QuietFor(const std::string& id, const std::string& topic, std::chrono::steady_clock::duration d) {
  std::lock_guard lock(quiet_mu_);
  quiet_[QuietKey(id, topic)] = std::chrono::steady_clock::now() + d;
}

bool Bridge::Go(std::function<void()> fn) { return tasks_.Go(std::move(fn)); }


}  // namespace fernwick::appbridge
