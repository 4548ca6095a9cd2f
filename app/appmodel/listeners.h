// Listeners: any number of callbacks told of a change, each for as long as
// its handle lives. subscribe hands back a Listening; dropping it (or
// calling stop) ends that callback's calls only. A callback may drop its
// own or another's handle, or subscribe anew, while being told: a listener
// stopped during a notification is not called after that, one added during
// it is first called at the next one. The handle holds the list weakly, so
// it may outlive the object it listens to.
//
// One thread: the one the owner lives on (the loop's).
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace fernwick::app::appmodel {

// The handle of one listener: moving it moves the subscription; destroying
// it or stop() ends it.
class Listening {
 public:
  Listening() = default;
  explicit Listening(std::function<void()> stop) : stop_(std::move(stop)) {}
  Listening(Listening&& o) noexcept : stop_(std::exchange(o.stop_, nullptr)) {}
  Listening& operator=(Listening&& o) noexcept {
    if (this != &o) {
      stop();
      stop_ = std::exchange(o.stop_, nullptr);
    }
    return *this;
  }
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;
  ~Listening() { stop(); }

  // Ends the subscription; nothing on a spent or empty handle.
  void stop() {
    if (auto s = std::exchange(stop_, nullptr)) s();
  }
  bool active() const { return static_cast<bool>(stop_); }

 private:
  std::function<void()> stop_;
};

template <class... Args>
class Listeners {
 public:
  Listeners() = default;
  Listeners(const Listeners&) = delete;
  Listeners& operator=(const Listeners&) = delete;

  // Adds f; it is called at every notify until the handle ends.
  [[nodiscard]] Listening subscribe(std::function<void(Args...)> f) {
    auto entry = std::make_shared<Entry>(Entry{std::move(f), true});
    list_->push_back(entry);
    std::weak_ptr<List> list = list_;
    std::weak_ptr<Entry> weak = entry;
    return Listening([list, weak] {
      auto l = list.lock();
      auto e = weak.lock();
      if (!e) return;
      e->live = false;
      if (!l) return;
      for (auto it = l->begin(); it != l->end(); ++it)
        if (*it == e) {
          l->erase(it);
          break;
        }
    });
  }

  // Calls every live listener, in the order subscribed.
  void notify(Args... args) const {
    const List now = *list_;
    for (const auto& e : now)
      if (e->live) e->call(args...);
  }

  size_t size() const { return list_->size(); }

 private:
  struct Entry {
    std::function<void(Args...)> call;
    bool live;
  };
  using List = std::vector<std::shared_ptr<Entry>>;
  std::shared_ptr<List> list_ = std::make_shared<List>();
};

}  // namespace fernwick::app::appmodel
