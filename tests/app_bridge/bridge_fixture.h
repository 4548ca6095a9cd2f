// A core under the stand-in desktop app with one installed app seeded
// before the start, its window opened and driven through the stand-in
// window's control channel.
#pragma once

#include <memory>
#include <string>

#include "tests/fakewindow/control.h"
#include "tests/shelleffects/effects_fixture.h"

namespace fernwick::testing {

inline constexpr char kAppID[] = "0123456789abcdef";

// A page declaring an app with a window and these powers, with script
// text as its code.
std::string BridgePage(const std::string& can, const std::string& script);
// The code identity of a page.
std::string CodeOf(const std::string& page);

class AppBridge : public ShellEffects {
 protected:
  void SetUp() override;
  // Seeds the app: owner, its document holding page; its accepted code is
  // accepted's (page's when empty), and pending waits when given.
  void Seed(const std::string& owner, const std::string& page, const std::string& accepted = "",
            const std::string& pending = "");
  // Starts the core (settings fields as Start takes them), opens the app's
  // window and connects to it; false when the window did not come.
  bool StartAndOpen(const std::string& fields = "");
  // The first pending question of kind in the snapshot (null after 20 s).
  json::Value Question(const std::string& kind);
  // The stored record of the app (null when gone).
  json::Value StoredRecord();
  // How many reload pushes the window got so far.
  size_t Reloads();

  std::string doc_;
  std::unique_ptr<FakeWindow> win_;
};

}  // namespace fernwick::testing
