// An installed app's window whose page a test drives (the page bridge's
// live tests): a real core under the desktop app's channel (--shell-stdin,
// its questions answered through request.answer) opens the app under Xvfb,
// and the page is reached over the web engine's remote debugging.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/base/process.h"
#include "lib/json/value.h"
#include "tests/apphost/devtools_page.h"
#include "tests/apphost/window_run.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {

// The app's document: its declaration (can: the powers' JSON list), and
// helpers the test drives: begin(name, message) posts a message and keeps
// its reply in replies[name]; wispapp events gather in events; frames
// report their replies in framed.
std::string BridgePage(const std::string& can);
// A page script's begin(name, message): posts message to the bridge and keeps
// its reply in replies[name] (null until it comes).
extern const char kBeginScript[];

// v as a JSON text with the members of every object in key order (the
// engine keeps the order a reply was written in, which says nothing).
std::string Text(const json::Value& v);
// A JSON text as Text writes it.
std::string Norm(const std::string& text);

class BridgeRun {
 public:
  static constexpr char kBridgeUp[] = "typeof begin === 'function' && !!window.webkit";

  explicit BridgeRun(const std::string& geometry = "1024x768x24") : run_(geometry) {}
  ~BridgeRun();

  // The person's own app, its document ~/notes/notes.html in the trusted
  // folder ~/notes (served, as by default).
  SeedApp Own() const;
  // An app from elsewhere, its document ~/elsewhere/tally.html.
  SeedApp Elsewhere() const;

  // Writes html as the app's document (its code accepted), starts the core
  // under a desktop channel of the test's own, opens the app and connects
  // to its page (whose title starts with lead).
  bool Open(const SeedApp& app, const std::string& html, const std::string& fields = "",
            const std::string& lead = "Bridge");
  // Writes the apps' documents and prepares the run over them, ~/notes
  // trusted and these configuration fields added (each after a comma).
  void Seed(const std::vector<std::pair<SeedApp, std::string>>& apps, const std::string& fields = "");
  // Opens the app through the core, once the core has taken it in.
  bool OpenApp(const SeedApp& app);
  // Connects to the page once its title starts with lead and the script
  // expression ready holds (by default: the bridge is up).
  bool Connect(const std::string& lead = "Bridge", const std::string& ready = kBridgeUp);
  // Accepts html as the app's code in the installed apps' store (the first
  // app of its owner).
  bool AcceptCode(const SeedApp& app, const std::string& html);
  bool StartCore();
  // Ends the core: its input closed, killed when it does not end.
  void StopCore();
  RawAnswer Act(const std::string& type, const std::string& args);
  json::Value Snapshot();
  // The first pending question of kind now (null when none).
  json::Value Pending(const std::string& kind);
  // The first pending question of kind, awaited (null when none came).
  json::Value Question(const std::string& kind);
  // Answers the question of kind, asked again while its revision moves on.
  bool Answer(const std::string& kind, const std::string& answer);

  // The reply of one message (a script expression), awaited.
  json::Value Call(const std::string& message);
  void Begin(const std::string& name, const std::string& message);
  // The reply kept under name, once there (null when none came).
  json::Value Ended(const std::string& name);
  // Whether a script expression of the page becomes true (within 120 s).
  bool Until(const std::string& expression);
  std::string Log();

 protected:
  WindowRun run_;
  base::Process core_;
  int shell_port_ = 0;
  int acts_ = 0;
  std::string log_;
  std::unique_ptr<DevToolsPage> page_;
};

}  // namespace fernwick::testing
