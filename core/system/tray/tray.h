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
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/system/tray/facility.h"
#include "lib/base/thread_set.h"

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
  // Each click runs the action hook on a thread of its own, so that a
  // click left waiting (an open file chooser) holds up no other; at most
  // this many run at once, and further clicks are dropped meanwhile.
  static constexpr size_t kMaxRunningClicks = 16;

  Tray(Facility& facility, Options opts);
  // Stops the refresh and joins it and every running click.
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
  void RunClick(const std::string& id);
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

  base::ThreadSet clicks_{kMaxRunningClicks};

  std::mutex work_mu_;
  std::condition_variable work_cv_;
  std::function<void()> quit_job_;
  bool stopping_ = false;
  std::thread quit_thread_, refresh_thread_;
};

}  // namespace fernwick::tray
