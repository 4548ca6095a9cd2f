#include "core/system/tray/tray.h"

#include <gtest/gtest.h>

#include <future>
#include <map>

#include <fmt/format.h>

#include "lib/base/strings.h"

namespace fernwick::tray {
namespace {

// Records every call; clicks are made by the test.
class Recording : public Facility {
 public:
  void SetIcon(int, const std::string&) override {}
  void SetTooltip(const std::string& t) override { Note("tooltip " + t); }
  Item AddItem(const std::string& title) override {
    Note(fmt::format("add {} {}", next_, title));
    return next_++;
  }
  Item AddSubItem(Item parent, const std::string& title) override {
    Note(fmt::format("sub {}<{} {}", next_, parent, title));
    return next_++;
  }
  void AddSeparator() override { Note("separator"); }
  void SetTitle(Item i, const std::string& t) override { Note(fmt::format("title {} {}", i, t)); }
  void SetEnabled(Item i, bool e) override { Note(fmt::format("enabled {} {}", i, e)); }
  void Show(Item i) override { Note(fmt::format("show {}", i)); }
  void Hide(Item i) override { Note(fmt::format("hide {}", i)); }
  void RemoveAll() override {
    Note("remove all");
    std::lock_guard lk(mu_);
    clicks_.clear();
  }
  void OnClick(Item i, std::function<void()> fn) override {
    std::lock_guard lk(mu_);
    clicks_[i] = std::move(fn);
  }
  void OnTapped(std::function<void()>) override {}
  void Run(const std::function<void()>& ready) override {
    ready();
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return quit_; });
  }
  void Quit() override {
    Note("quit");
    std::lock_guard lk(mu_);
    quit_ = true;
    cv_.notify_all();
  }
  void Click(Item i) {
    std::function<void()> fn;
    {
      std::lock_guard lk(mu_);
      fn = clicks_[i];
    }
    fn();
  }
  // The calls since the last Take.
  std::vector<std::string> Take() {
    std::lock_guard lk(mu_);
    return std::exchange(calls_, {});
  }

 private:
  void Note(std::string s) {
    std::lock_guard lk(mu_);
    calls_.push_back(std::move(s));
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> calls_;
  std::map<Item, std::function<void()>> clicks_;
  Item next_ = 1;
  bool quit_ = false;
};

using Calls = std::vector<std::string>;

MenuItem Row(std::string id, std::string title, bool enabled = true, std::vector<MenuItem> kids = {}) {
  return {std::move(id), std::move(title), enabled, std::move(kids)};
}

class TrayTest : public ::testing::Test {
 protected:
  std::unique_ptr<Tray> Make(std::string notice = "", std::function<bool()> before_quit = nullptr) {
    Tray::Options o;
    o.menu.rows = [this] {
      std::lock_guard lk(mu);
      return rows;
    };
    o.menu.run = [this](const std::string& id) {
      std::lock_guard lk(mu);
      ran.push_back(id);
      ran_cv.notify_all();
    };
    o.before_quit = std::move(before_quit);
    o.notice = std::move(notice);
    o.refresh = std::chrono::hours(1);
    return std::make_unique<Tray>(f, std::move(o));
  }
  void Set(std::vector<MenuItem> r) {
    std::lock_guard lk(mu);
    rows = std::move(r);
  }
  std::string WaitRan() {
    std::unique_lock lk(mu);
    ran_cv.wait(lk, [&] { return !ran.empty(); });
    return ran.front();
  }
  Recording f;
  std::mutex mu;
  std::condition_variable ran_cv;
  std::vector<MenuItem> rows;
  std::vector<std::string> ran;
};

TEST_F(TrayTest, EqualRowsTouchNothingAndTitlesChangeInPlace) {
  auto t = Make();
  Set({Row("status", "Fernwick 2.3.0", false), Row("-", ""), Row("openDashboard", "Open dashboard")});
  t->Render();
  EXPECT_EQ(f.Take(), (Calls{"add 1 Fernwick 2.3.0", "separator", "add 2 Open dashboard", "title 1 Fernwick 2.3.0",
                             "enabled 1 false", "show 1", "title 2 Open dashboard", "enabled 2 true", "show 2"}));
  t->Render();
  EXPECT_EQ(f.Take(), Calls{});
  Set({Row("status", "Checking for updates…", false), Row("-", ""), Row("openDashboard", "Open dashboard")});
  t->Render();
  EXPECT_EQ(f.Take(), (Calls{"title 1 Checking for updates…", "enabled 1 false", "show 1"}));
}

TEST_F(TrayTest, ANewRowRebuildsOnceWithTheNoticeOnTop) {
  auto t = Make("Fernwick cannot ask you questions here.");
  Set({Row("openDashboard", "Open dashboard")});
  t->Render();
  f.Take();
  Set({Row("openDashboard", "Open dashboard"), Row("settings", "Settings…")});
  t->Render();
  EXPECT_EQ(f.Take(), (Calls{"remove all", "add 3 Fernwick cannot ask you questions here.", "enabled 3 false",
                             "separator", "add 4 Open dashboard", "add 5 Settings…", "title 4 Open dashboard",
                             "enabled 4 true", "show 4", "title 5 Settings…", "enabled 5 true", "show 5"}));
  t->Render();
  EXPECT_EQ(f.Take(), Calls{});
}

TEST_F(TrayTest, ListRowsShowTheirChildrenInFixedSlots) {
  auto t = Make();
  std::vector<MenuItem> waiting;
  for (const char* id : {"w1", "w2", "w3"}) waiting.push_back(Row(id, std::string("item ") + id));
  Set({Row("needsYou", "Needs you (3)", true, waiting)});
  t->Render();
  Calls calls = f.Take();
  int shown = 0, hidden = 0;
  for (const std::string& c : calls) {
    shown += base::HasPrefix(c, "show ") && c != "show 1";
    hidden += base::HasPrefix(c, "hide ");
  }
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(hidden, 8);  // every slot starts hidden, three are then shown
  // A click on the second slot runs its child; a slot whose child has gone
  // since runs nothing.
  f.Click(3);
  EXPECT_EQ(WaitRan(), "w2");
  Set({Row("needsYou", "Needs you (1)", true, {waiting[0]})});
  t->Render();
  EXPECT_EQ(f.Take(), (Calls{"title 1 Needs you (1)", "enabled 1 true", "show 1", "hide 3", "hide 4"}));
  f.Click(4);
  f.Click(2);
  std::unique_lock lk(mu);
  ran_cv.wait(lk, [&] { return ran.size() == 2; });
  EXPECT_EQ(ran, (std::vector<std::string>{"w2", "w1"}));
}

// A click whose action waits (a file chooser left open) holds up no other
// row's click.
TEST(TrayClicks, AWaitingClickHoldsUpNoOther) {
  Recording f;
  std::promise<void> chooser_closed;
  std::shared_future<void> closed = chooser_closed.get_future().share();
  std::promise<void> chooser_open, other_ran;
  Tray::Options o;
  o.menu.rows = [] { return std::vector<MenuItem>{Row("addFolder", "Add folder…"), Row("about", "About")}; };
  o.menu.run = [&](const std::string& id) {
    if (id == "addFolder") {
      chooser_open.set_value();
      closed.wait();
    } else {
      other_ran.set_value();
    }
  };
  o.refresh = std::chrono::hours(1);
  auto t = std::make_unique<Tray>(f, std::move(o));
  std::thread loop([&] { t->Run(); });
  for (bool shown = false; !shown;) {
    for (const std::string& c : f.Take()) shown = shown || c == "show 2";
    std::this_thread::yield();
  }
  f.Click(1);
  chooser_open.get_future().wait();
  f.Click(2);
  EXPECT_EQ(other_ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  chooser_closed.set_value();
  t->Quit();
  loop.join();
  t.reset();  // joins the clicks
}

TEST_F(TrayTest, ADoubleQuitAsksOnce) {
  std::promise<bool> answer;
  std::shared_future<bool> answered = answer.get_future().share();
  std::atomic<int> asked{0};
  std::promise<void> first_asked;
  auto t = Make("", [&] {
    if (asked++ == 0) first_asked.set_value();
    return answered.get();
  });
  Set({Row("openDashboard", "Open dashboard"), Row("quit", "Quit")});
  std::thread loop([&] { t->Run(); });
  // The first render runs when the loop is ready.
  for (bool shown = false; !shown;) {
    for (const std::string& c : f.Take()) shown = shown || c == "show 2";
    std::this_thread::yield();
  }
  f.Click(2);
  first_asked.get_future().wait();
  f.Click(2);  // while the question is open
  answer.set_value(true);
  loop.join();
  EXPECT_EQ(asked.load(), 1);
  EXPECT_TRUE(ran.empty());  // the quit row never reaches the action hook
}

}  // namespace
}  // namespace fernwick::tray
