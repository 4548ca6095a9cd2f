#include "core/apps/app_files/natives.h"

#include "lib/json/reader.h"

namespace fernwick::appfiles {

void NativeSlot::Offer(std::optional<std::string> path) {
  {
    std::lock_guard lock(mu_);
    if (full_) return;
    full_ = true;
    path_ = std::move(path);
  }
  cv_.notify_all();
}

bool NativeSlot::Wait(const base::Context& ctx, std::optional<std::string>* path) {
  {
    std::lock_guard lock(mu_);
    ended_ = false;
  }
  const uint64_t hook = ctx.OnDone([self = shared_from_this()] {
    {
      std::lock_guard lock(self->mu_);
      self->ended_ = true;
    }
    self->cv_.notify_all();
  });
  bool got = false;
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return full_ || ended_; });
    if (full_) {
      *path = std::move(path_);
      path_.reset();
      full_ = false;
      got = true;
    }
  }
  (void)ctx.RemoveOnDone(hook);
  return got;
}

std::shared_ptr<NativeSlot> Natives::Open(const std::string& call_id) {
  auto slot = std::make_shared<NativeSlot>();
  std::lock_guard lock(mu_);
  slots_[call_id] = slot;
  return slot;
}

void Natives::Remove(const std::string& call_id, const std::shared_ptr<NativeSlot>& slot) {
  std::lock_guard lock(mu_);
  auto it = slots_.find(call_id);
  if (it != slots_.end() && it->second == slot) slots_.erase(it);
}

void Natives::Answer(const std::string& call_id, std::string_view value) {
  std::optional<std::string> path;
  if (auto v = json::Read(value); v && v->IsObject()) {
    if (const json::Value* p = v->Find("path"); p && p->IsString() && !p->string().empty()) path = p->string();
  }
  std::shared_ptr<NativeSlot> slot;
  {
    std::lock_guard lock(mu_);
    auto it = slots_.find(call_id);
    if (it == slots_.end()) return;
    slot = it->second;
  }
  slot->Offer(std::move(path));
}

}  // namespace fernwick::appfiles
