// An installed app opened by a real core in a window under Xvfb, for the
// black-box tests of the app window: the core's program copy with the
// launcher and the app host library beside it, the launcher started
// through a wrapper that turns on the web engine's remote debugging (the
// page's title and address are read from its target list) and passes
// extra engine flags, and stand-ins for xdg-open (recording each call's
// arguments) and xdg-user-dir (naming the Downloads folder) first on PATH;
// no session bus unless a test sets one.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/xvfb_testing.h"
#include "lib/json/value.h"
#include "tests/app_sites/app_fixture.h"
#include "tests/host/host_process.h"

namespace fernwick::testing {

class WindowRun {
 public:
  // Xvfb and the folders; skip() is set when the machine cannot run it.
  explicit WindowRun(const std::string& geometry = "1024x768x24");
  ~WindowRun();

  std::string skip;  // why the test cannot run, or ""
  base::XvfbDisplay display;
  HostFolders f;
  int port = 0;  // the core's
  int debug_port = 0;
  std::string downloads;  // what xdg-user-dir answers
  std::string opened;     // the xdg-open record: one line "<argc>:<first argument>" a call
  std::unique_ptr<HostProcess> core;

  // Starts the core over these apps; engine_flags go to the web engine.
  bool Start(const std::vector<SeedApp>& apps, const std::string& engine_flags = "");
  // What Start does before it starts the core (a test that starts a core of
  // its own): the window's wrapper, the apps, and the configuration with
  // these fields added (each after a comma).
  void Prepare(const std::vector<SeedApp>& apps, const std::string& engine_flags = "", const std::string& fields = "");
  // Opens an app through the core, once the core has taken it in.
  bool Open(const std::string& id);
  // The app "Notes" from elsewhere, its document ~/notes/notes.html, and the
  // person's own "Mine", its document ~/mine/mine.html.
  SeedApp Notes() const;
  SeedApp Mine() const;
  // Writes html as the app's document, starts the core over that app alone
  // and opens it: false when a step failed.
  bool Launch(const SeedApp& app, const std::string& html, const std::string& engine_flags = "");
  // Launch, then the page target once its title starts with lead (none when
  // a step failed or no such page came).
  std::optional<json::Value> LaunchPage(const SeedApp& app, const std::string& html, const std::string& lead);
  // The first page target whose title starts with lead, within limit.
  std::optional<json::Value> Page(const std::string& lead, std::chrono::seconds limit = std::chrono::seconds(60));
  // The title of the first page target ("" when none).
  std::string Title();
  // A program's output with this display, or "" (retried while a window it
  // looked at went away meanwhile).
  std::string Run(const std::vector<std::string>& argv);
  // The X window ids whose name matches the pattern.
  std::vector<std::string> Windows(const std::string& name);
  // A left click at x, y inside the first window named name.
  bool Click(const std::string& name, int x, int y);
  // Keys sent to the first window named name.
  bool Keys(const std::string& name, const std::vector<std::string>& keys);
  // The screen as a PNG in apphost-pictures of the build folder.
  void Picture(const std::string& file);
  // The core's lines, for failure messages.
  std::string Lines();
  // The pids of the renderers the window named name started.
  std::vector<int> Renderers(const std::string& name);
};

}  // namespace fernwick::testing
