// A core under the desktop app's stand-in with background services: the
// runtime named in its environment (or not), a service page written and
// installed through the install question, and what the core tells of its
// services (the log's start and stop lines, the snapshot).
#pragma once

#include <string>
#include <vector>

#include "lib/json/value.h"
#include "tests/shelleffects/effects_fixture.h"

namespace fernwick::testing {

// A service page: the service "notes" with the ops "echo" and "crash",
// keeping running or not; tag goes into its service code (a change of tag
// is a change of the code) and body into the page outside it.
std::string ServicePage(bool keep_running, const std::string& tag = "1", const std::string& body = "",
                        const std::string& name = "notes");
// The same service with a third op, "power", which calls the power args
// name with method and args and answers {value} or {code, message}.
std::string PowerServicePage();

// A page with a window that declares it may call the service "notes";
// extra goes into its body.
std::string CallerPage(const std::string& title, const std::string& extra = "");

class Services : public ShellEffects {
 protected:
  // "" when this machine cannot run services (no node or no sandbox).
  static std::string Missing();
  // Starts the core with node and svc.cjs named by FERNWICK_SVC_NODE and
  // FERNWICK_SVC_SCRIPT (with_runtime), or with the variables given.
  void StartServices(bool with_runtime = true);
  // Writes page at rel under home and installs it as a service; its id.
  std::string InstallService(const std::string& rel, const std::string& page);
  // The pids of every "svcrun: notes started (pid N)" line so far.
  std::vector<int> Starts(const std::string& name = "notes");
  // Waits until the log has count start lines; the last pid (0 when not).
  int WaitStarts(size_t count, const std::string& name = "notes");
  // The installed app's facts in the snapshot (null when not listed).
  json::Value AppFacts(const std::string& id);
  // The running-now items of kind "service".
  std::vector<json::Value> ServiceRuns();
  // Waits until the app's service status is status.
  bool WaitStatus(const std::string& id, const std::string& status);
  // Starts the core with callwindow.js as every app's window.
  void StartWithWindows(bool with_runtime = true);
  // Writes the call frames the window of the document named doc sends
  // (one JSON object a line), then installs the page as a windowed app
  // (its window opens and calls); its id.
  std::string InstallCaller(const std::string& doc, const std::string& page, const std::vector<std::string>& calls);
  // The lines the window of doc recorded so far.
  std::vector<json::Value> WindowLines(const std::string& doc);
  // Waits for the reply frame to the window's call id ("p1.N").
  json::Value WaitReply(const std::string& doc, const std::string& id);
  // Waits for the pending question of kind and answers it; the question.
  json::Value Answer(const std::string& kind, const std::string& answer);
  // Saves page as the document's new text through its page on the core.
  void SaveThroughCore(const std::string& path, const std::string& page);
};

}  // namespace fernwick::testing
