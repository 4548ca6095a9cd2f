// A core under the desktop app (--shell-stdin) with installed apps seeded
// by hand, their windows played by the stand-in window, the mock engine on
// and the agents' stand-ins on the login PATH.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/fakewindow/control.h"
#include "tests/host/host_process.h"
#include "tests/shell/shell_app.h"

namespace fernwick::testing {

struct AIApp {
  std::string id;    // 16 hexadecimal digits
  std::string name;
  std::string page;  // the document's markup
};

class AICore {
 public:
  // Seeds apps (documents under home/apps) and puts agents on the login
  // PATH with this script.json.
  // extra_config: more members of config.json (",\"aiEdit\":{...}").
  AICore(const std::vector<AIApp>& apps, const std::vector<std::string>& agents = {"claude"},
         const std::string& script = "{}", const std::string& extra_config = "");
  ~AICore();

  // Starts the core and boots it as the desktop app; false when it did not.
  bool Start();
  // Ends the core (its windows with it).
  void Stop();
  // Opens the app's window through fernwick --app and loads its page as
  // load "1"; none when it did not come.
  FakeWindow* Open(const std::string& id);

  // The reply to call id of window w, sent as that call ("ai", method,
  // args); null when none came within limit.
  json::Value Ask(FakeWindow& w, const std::string& call, const std::string& args,
                  FakeWindow::Limit limit = FakeWindow::kWait);
  // The "text" events of call id received so far, in order.
  std::vector<std::string> Texts(FakeWindow& w, const std::string& call);

  // Picks folder in a chooseFolder call of window w (as call id); the
  // handle's id ("" when none came).
  std::string PickFolder(FakeWindow& w, const std::string& call, const std::string& folder);
  // Writes the agents' script.json.
  void Script(const std::string& json);
  // The agents' logged calls.
  std::vector<json::Value> AgentCalls();

  // The snapshot's waiting requests.
  std::vector<json::Value> Requests();
  // The first waiting request of power, once listed (null after limit).
  json::Value WaitRequest(const std::string& power, std::chrono::seconds limit = std::chrono::seconds(20));
  // Answers a request through the desktop app's action.
  RawAnswer Answer(const json::Value& request, const std::string& answer);

  HostFolders f;
  std::string agents_bin;  // where the stand-ins log their calls
  std::unique_ptr<ShellApp> app;
  std::map<std::string, std::unique_ptr<FakeWindow>> windows;

 private:
  int actions_ = 0;
};

// A page that declares an app with a window and these powers.
std::string AppPage(const std::string& title, const std::string& can = "");

}  // namespace fernwick::testing
