#include "core/system/tray/tray.h"

#include "core/system/tray/icon.h"

#include <utility>

namespace fernwick::tray {

int SlotCount(const std::string& id) {
  if (id == "needsYou" || id == "runningNow") return 8;
  if (id == "recent") return 9;
  return 0;
}

Tray::Tray(Facility& facility, Options opts) : f_(facility), opts_(std::move(opts)) {
  quit_thread_ = std::thread([this] {
    std::unique_lock lk(work_mu_);
    for (;;) {
      work_cv_.wait(lk, [&] { return stopping_ || quit_job_; });
      if (stopping_) return;
      auto job = std::exchange(quit_job_, nullptr);
      lk.unlock();
      job();
      lk.lock();
    }
  });
}

Tray::~Tray() {
  {
    std::lock_guard lk(work_mu_);
    stopping_ = true;
  }
  work_cv_.notify_all();
  for (std::thread* t : {&quit_thread_, &refresh_thread_}) {
    if (t->joinable()) t->join();
  }
  clicks_.Close();
}

void Tray::Run() {
  f_.Run([this] { OnReady(); });
  if (opts_.on_quit) opts_.on_quit();
}

void Tray::Quit() { f_.Quit(); }

void Tray::OnReady() {
  f_.SetIcon(kIconSize, Icon());
  f_.SetTooltip("Fernwick");
  if (opts_.menu.tapped) f_.OnTapped(opts_.menu.tapped);
  Render();
  refresh_thread_ = std::thread([this] { Refresher(); });
}

void Tray::Refresher() {
  std::unique_lock lk(work_mu_);
  while (!work_cv_.wait_for(lk, opts_.refresh, [&] { return stopping_; })) {
    lk.unlock();
    Render();
    lk.lock();
  }
}

void Tray::Render() {
  std::vector<MenuItem> rows = opts_.menu.rows ? opts_.menu.rows() : std::vector<MenuItem>{};
  std::vector<std::string> ids;
  for (const MenuItem& r : rows) ids.push_back(r.id);
  std::lock_guard render(render_mu_);
  std::map<std::string, Facility::Item> items;
  std::map<std::string, std::vector<Facility::Item>> kids;
  {
    std::lock_guard lk(mu_);
    rows_ = rows;
    if (ids != shape_ || !built_) {
      if (built_) f_.RemoveAll();
      shown_.clear();
      Build(rows);
      shape_ = ids;
      built_ = true;
    }
    items = items_;
    kids = kids_;
  }
  for (const MenuItem& r : rows) {
    if (r.id == "-") continue;
    auto it = items.find(r.id);
    if (it == items.end()) continue;
    Apply(it->second, {true, r.title, r.enabled});
    auto k = kids.find(r.id);
    if (k == kids.end()) continue;
    for (size_t i = 0; i < k->second.size(); i++) {
      Slot want;
      if (i < r.children.size()) want = {true, r.children[i].title, r.children[i].enabled};
      Apply(k->second[i], want);
    }
  }
}

void Tray::Apply(Facility::Item item, const Slot& want) {
  auto it = shown_.find(item);
  if (it != shown_.end() && it->second == want) return;
  if (want.visible) {
    f_.SetTitle(item, want.title);
    f_.SetEnabled(item, want.enabled);
    f_.Show(item);
  } else {
    f_.Hide(item);
  }
  shown_[item] = want;
}

void Tray::Build(const std::vector<MenuItem>& rows) {
  if (!opts_.notice.empty()) {
    Facility::Item n = f_.AddItem(opts_.notice);
    f_.SetEnabled(n, false);
    f_.AddSeparator();
  }
  items_.clear();
  kids_.clear();
  for (const MenuItem& r : rows) {
    if (r.id == "-") {
      f_.AddSeparator();
      continue;
    }
    Facility::Item item = f_.AddItem(r.title);
    items_[r.id] = item;
    int slots = SlotCount(r.id);
    for (int i = 0; i < slots; i++) {
      Facility::Item sub = f_.AddSubItem(item, "");
      f_.Hide(sub);
      shown_[sub] = Slot{};
      kids_[r.id].push_back(sub);
      std::string id = r.id;
      f_.OnClick(sub, [this, id, i] {
        std::string child;
        {
          std::lock_guard lk(mu_);
          for (const MenuItem& row : rows_) {
            if (row.id == id && static_cast<size_t>(i) < row.children.size()) child = row.children[i].id;
          }
        }
        if (!child.empty()) RunClick(child);
      });
    }
    if (r.id == "quit") {
      f_.OnClick(item, [this] { QuitClicked(); });
    } else if (slots == 0) {
      std::string id = r.id;
      f_.OnClick(item, [this, id] { RunClick(id); });
    }
  }
}

void Tray::QuitClicked() {
  bool idle = false;
  if (!quitting_.compare_exchange_strong(idle, true)) return;  // a question is open
  {
    std::lock_guard lk(work_mu_);
    if (stopping_) {
      quitting_ = false;
      return;
    }
    quit_job_ = [this] {
      if (!opts_.before_quit || opts_.before_quit()) f_.Quit();
      quitting_ = false;
    };
  }
  work_cv_.notify_all();
}

void Tray::RunClick(const std::string& id) {
  if (!opts_.menu.run) return;
  {
    std::lock_guard lk(work_mu_);
    if (stopping_) return;
  }
  (void)clicks_.Go([this, id] { opts_.menu.run(id); });  // dropped while full
}

}  // namespace fernwick::tray
