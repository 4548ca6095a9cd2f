// The tray: a status item whose menu shows the rows a hook gives, refreshed
// every 2 seconds, with clicks passed back through another hook. It knows
// nothing about the rest of the program.
//
// The menu is rebuilt only when the sequence of row ids changes; between
// rebuilds only items whose title, visibility or enabled state changed are
// touched. The list rows ("needsYou", "runningNow", "recent") get a fixed
// number of sub-items once, shown or hidden as their lists grow and shrink.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/tray/facility.h"

namespace fernwick::tray {

struct MenuItem {
  std::string id;  // "-": a separator
  std::string title;
  bool enabled = false;
  std::vector<MenuItem> children;
};

struct MenuHooks {
  std::function<std::vector<MenuItem>()> rows;
  std::function<void(const std::string& id)> run;  // a clicked row or sub-row
  std::function<void()> tapped;                    // optional
};

// The sub-items a row id gets (0 for most rows).
int SlotCount(const std::string& id);

class Tray {
 public:
  struct Options {
    MenuHooks menu;
    std::function<bool()> before_quit;  // optional: whether quitting may go ahead
    std::function<void()> on_quit;      // run when the event loop ends
    std::string notice;                 // shown disabled on top when not empty
    std::chrono::milliseconds refresh{2000};
  };
  // The clicks waiting for the action hook, at most.
  static constexpr size_t kMaxWaitingClicks = 32;

  Tray(Facility& facility, Options opts);
  // Stops the refresh and the click workers and joins them.
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Runs the event loop to its end, then on_quit.
  void Run();
  // Ends the event loop (only the first call counts).
  void Quit();
  // Brings the menu up to date with the rows.
  void Render();

 private:
  struct Slot {
    bool visible = false;
    std::string title;
    bool enabled = false;
    bool operator==(const Slot&) const = default;
  };
  void OnReady();
  void Build(const std::vector<MenuItem>& rows);  // mu_ held
  void Apply(Facility::Item item, const Slot& want);
  void Enqueue(std::function<void()> job);
  void ClickWorker();
  void QuitClicked();
  void Refresher();

  Facility& f_;
  Options opts_;

  std::mutex render_mu_;  // one render at a time; guards shown_
  std::map<Facility::Item, Slot> shown_;

  std::mutex mu_;  // guards the members below
  std::vector<MenuItem> rows_;
  std::vector<std::string> shape_;
  bool built_ = false;
  std::map<std::string, Facility::Item> items_;
  std::map<std::string, std::vector<Facility::Item>> kids_;

  std::atomic<bool> quitting_{false};

  std::mutex work_mu_;
  std::condition_variable work_cv_;
  std::deque<std::function<void()>> clicks_;
  std::function<void()> quit_job_;
  bool stopping_ = false;
  std::thread clicks_thread_, quit_thread_, refresh_thread_;
};

}  // namespace fernwick::tray
