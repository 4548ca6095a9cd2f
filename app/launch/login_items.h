// Which login item the app keeps. The product: its own XDG autostart entry
// (XdgAutostartItem), replacing the core's entry "fernwick.desktop" of
// older versions in the same folder. A candidate build with a home: a
// RecordingLoginItem that only writes what was asked of it to
// "login-item.log" in the home, so that trying a build never changes the
// person's login items; the older entry it replaces lies in the home's own
// autostart folder. A candidate build without a home keeps none.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/launch/login_item.h"

namespace fernwick::app::launch {

inline constexpr std::string_view kLoginItemLog = "login-item.log";

// Notes each call as a line ("register", "unregister") appended to log;
// its status is the last call's. File errors are ignored: it never fails.
class RecordingLoginItem : public LoginItemService {
 public:
  explicit RecordingLoginItem(std::string log) : log_(std::move(log)) {}
  LoginItemStatus status() override { return status_; }
  base::Status registerItem() override;
  base::Status unregisterItem() override;

 private:
  void note(std::string_view line);
  std::string log_;
  LoginItemStatus status_ = LoginItemStatus::notRegistered;
};

struct LoginItemChoice {
  std::unique_ptr<LoginItemService> service;
  std::string legacyEntry;  // the older entry the item replaces
};

namespace LoginItems {
// product: whether this is the product build; program: the app's own
// executable (the product's entry starts it).
std::optional<LoginItemChoice> make(bool product, const std::string& program,
                                    const std::optional<std::string>& candidateHome);
}  // namespace LoginItems

}  // namespace fernwick::app::launch
