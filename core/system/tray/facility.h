// The status-item facility the tray draws its menu with: an icon in the
// panel with a menu of items and sub-items, their clicks, and an event loop.
// Implementations may be called from any thread; they call click handlers
// on their own loop's thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace fernwick::tray {

class Facility {
 public:
  using Item = int;  // a menu item's handle, > 0
  virtual ~Facility() = default;

  // A 64 x 64 icon of grey and alpha the panel may tint.
  virtual void SetIcon(int size, const std::string& grey_alpha) = 0;
  virtual void SetTooltip(const std::string& text) = 0;
  // A top-level item, shown and enabled.
  virtual Item AddItem(const std::string& title) = 0;
  // A sub-item of parent, shown and enabled.
  virtual Item AddSubItem(Item parent, const std::string& title) = 0;
  virtual void AddSeparator() = 0;
  virtual void SetTitle(Item item, const std::string& title) = 0;
  virtual void SetEnabled(Item item, bool enabled) = 0;
  virtual void Show(Item item) = 0;
  virtual void Hide(Item item) = 0;
  // Removes every item; their click handlers are never called again.
  virtual void RemoveAll() = 0;
  // fn runs for every click of item.
  virtual void OnClick(Item item, std::function<void()> fn) = 0;
  // fn runs for a plain click on the status item itself.
  virtual void OnTapped(std::function<void()> fn) = 0;
  // Runs the event loop until Quit; ready runs once the loop runs.
  virtual void Run(const std::function<void()>& ready) = 0;
  // Ends the event loop; only the first call counts (also before Run).
  virtual void Quit() = 0;
};

}  // namespace fernwick::tray
