// Installing one HTML file as an app: the facts its question shows, the
// question ("installApp", asked at most twice when the file changes while it
// is open), and the install that follows the answer: launcher (icon and
// desktop entry), record, address, open tab moved over, activity, window.
// The person's refusals come back as action refusals with a sentence.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/program/app_state/app.h"
#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::installed {

// What one reading of the document says.
struct InstallFacts {
  std::string data;
  std::string name;
  std::string origin;  // "mine" / "unknown"
  std::string owner;   // "yours" / "elsewhere"
  std::string mark;
  std::string code;  // second-form code identity ("" when none can be made)
  std::vector<std::string> reach;  // the origins the page reaches; none for "yours"
  std::vector<std::string> powers;
  std::vector<std::string> ignored;
  bool service = false;
  std::string service_name, service_summary;
  std::vector<std::string> service_ops;  // the ops' labels, by op key
  std::string replace_service;           // the installed app providing service_name
  std::string service_code_hash;
  bool keep_running = false;
  std::optional<json::Value> provides;  // the declaration's service block
};

// The facts of the document at path; the error of reading it.
base::Result<InstallFacts> ReadInstallFacts(hoststate::App& a, const std::string& path);
// The answers the question offers for these facts.
std::vector<std::string> InstallAnswers(const InstallFacts& f);

// What a page offers about apps for its document: 0 nothing (no stores,
// an app's own window, apps off, an installed service), 3 open the app, 2
// install a service, else 1 install (also for an unreadable file).
int PageAppOffer(hoststate::App& a, const std::string& path, bool from_app_window);

// Installs the document at path as an app and opens it; an installed
// windowed app is opened instead. Blocks while the question is open.
// The question ends (unanswered, an error) when ctx does.
base::Status InstallPageApp(hoststate::App& a, const std::string& path,
                            const base::Context& ctx = base::Background());

// The steps after the answer ("install" or "installMine"), with the
// building lock held by the caller: the app's record, its id on success.
base::Result<std::string> InstallAnswered(hoststate::App& a, const std::string& path, const InstallFacts& f,
                                          const std::string& answer);
// The same for a service app (no desktop entry; always the person's own):
// an installed app providing the same service is forgotten once the new
// record is stored, and a service that asks to keep running is started.
base::Result<std::string> InstallHeadlessService(hoststate::App& a, const std::string& path, const InstallFacts& f,
                                                 const std::string& answer);

}  // namespace fernwick::installed
