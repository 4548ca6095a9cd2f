// A list of callbacks that callers join and leave.
//
// Join answers a handle; destroying the handle (or calling Leave) removes
// the callback and waits until no call of it is running, so what the
// callback uses may be freed right after. Calls run without the list's
// lock; a callback must not leave its own list.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace fernwick::livesync {

template <typename... Args>
class HookList {
  struct Slot {
    std::shared_mutex running;  // held shared by each call, exclusively by Leave
    std::function<void(Args...)> fn;
  };

 public:
  class Handle {
   public:
    Handle() = default;
    Handle(Handle&&) noexcept = default;
    Handle& operator=(Handle&& o) noexcept {
      if (this != &o) {
        Leave();
        list_ = std::move(o.list_);
        slot_ = std::move(o.slot_);
      }
      return *this;
    }
    ~Handle() { Leave(); }
    // Removes the callback; waits for its running calls. Again: nothing.
    void Leave() {
      auto slot = std::move(slot_);
      if (!slot) return;
      if (auto list = list_.lock()) list->Erase(slot);
      std::unique_lock lk(slot->running);
      slot->fn = nullptr;
    }

   private:
    friend class HookList;
    std::weak_ptr<HookList> list_;
    std::shared_ptr<Slot> slot_;
  };

  // Adds fn; it stays until the handle goes.
  static Handle Join(const std::shared_ptr<HookList>& list, std::function<void(Args...)> fn) {
    Handle h;
    h.slot_ = std::make_shared<Slot>();
    h.slot_->fn = std::move(fn);
    h.list_ = list;
    std::lock_guard lk(list->mu_);
    list->slots_.push_back(h.slot_);
    return h;
  }

  // Calls every joined callback in joining order.
  void Run(Args... args) {
    std::vector<std::shared_ptr<Slot>> copy;
    {
      std::lock_guard lk(mu_);
      copy = slots_;
    }
    for (const auto& s : copy) {
      std::shared_lock lk(s->running);
      if (s->fn) s->fn(args...);
    }
  }

  size_t Size() {
    std::lock_guard lk(mu_);
    return slots_.size();
  }

 private:
  void Erase(const std::shared_ptr<Slot>& slot) {
    std::lock_guard lk(mu_);
    std::erase(slots_, slot);
  }
  std::mutex mu_;
  std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace fernwick::livesync
