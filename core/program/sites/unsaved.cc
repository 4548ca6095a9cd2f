#include "core/program/sites/unsaved.h"

#include <algorithm>
#include <set>

#include "core/program/app_state/app.h"
#include "core/pages/session/paths.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::flows {

using hoststate::App;
using hoststate::UnsavedReports;

namespace fp = base::filepath;

void NoteUnsavedReport(App& a, const std::string& path, const std::string& tab, int64_t seq, bool unsaved,
                       bool frozen, bool in_app) {
  a.unsaved.Report(path, tab, seq, unsaved, frozen, in_app, UnsavedReports::Clock::now());
}

std::string UnsavedPathLine(App& a, const std::string& path) {
  // No folder is served by this build, so no line names a served folder.
  if (!a.rt->home.empty()) {
    if (auto rel = fp::Rel(a.rt->home, path); rel && *rel != "." && *rel != ".." && !base::HasPrefix(*rel, "../")) {
      return *rel;
    }
  }
  return path;
}

std::pair<std::vector<std::string>, bool> UnsavedDocuments(App& a) {
  // No installed apps and no live-room service run in this build: the tabs'
  // reports are the only source, and it always answers.
  std::vector<std::string> lines;
  std::set<std::string> taken;
  for (const std::string& p : a.unsaved.UnsavedPaths(UnsavedReports::Clock::now())) {
    std::string line = UnsavedPathLine(a, p);
    if (taken.insert(line).second) lines.push_back(line);
  }
  return {lines, true};
}

std::pair<std::vector<std::string>, bool> UnsavedBeforeQuit(App& a) {
  auto [lines, answered] = UnsavedDocuments(a);
  // App windows that did not confirm their save count as unsaved pages.
  if (a.flush_app_windows) {
    for (const std::string& p : a.flush_app_windows()) {
      std::string line = UnsavedPathLine(a, p);
      if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
    }
  }
  if (answered) return {lines, lines.empty()};
  lines.insert(lines.begin(), "Pages edited live that Fernwick could not check");
  return {lines, false};
}

std::vector<std::string> UnsavedTabsUnder(App& a, const std::string& folder) {
  std::vector<std::string> lines;
  for (const std::string& p : a.unsaved.UnsavedPaths(UnsavedReports::Clock::now())) {
    if (server::session::EqualOrUnder(p, folder)) lines.push_back(UnsavedPathLine(a, p));
  }
  return lines;
}

bool ConfirmQuit(App& a) {
  auto confirm = [&a](const std::string& title, const std::string& message,
                      const platform::ConfirmLabels& labels) -> base::Result<platform::ConfirmChoice> {
    if (a.rt->confirm_quit) return a.rt->confirm_quit(title, message, labels);
    if (a.shell) {
      a.Log("No confirm dialog when the desktop app runs this host; the answer is no");
      return platform::ConfirmChoice::kDeny;
    }
    return platform::Confirm(title, message, labels);
  };
  for (;;) {
    auto [lines, ok] = UnsavedBeforeQuit(a);
    if (ok) return true;
    platform::ConfirmLabels labels;
    labels.allow = "Check and quit";
    labels.always = "Discard and quit";
    labels.deny = "Keep open";
    auto answer = confirm("You have unsaved edits",
                          "Edits in these HTML files aren't saved yet:\n\n" + base::Join(lines, "\n") +
                              "\n\nSave any open page in its browser tab (Ctrl+S or Cmd+S), then check again. "
                              "Quitting anyway loses unsaved edits.",
                          labels);
    if (!answer) {
      a.Logf("Quit dialog error: {}", answer.error().message());
      for (const std::string& l : lines) a.Logf("Not quitting, unsaved edits: {}", l);
      a.NoticeLater("You have unsaved edits",
                    "Fernwick is still open because edits aren't saved yet: " + base::Join(lines, ", ") +
                        ". Save any open browser tabs (Ctrl+S), then try quitting again.",
                    "Could not show the unsaved-edits notice");
      return false;
    }
    if (*answer == platform::ConfirmChoice::kAllowOnce) continue;
    if (*answer == platform::ConfirmChoice::kAllowAlways) {
      for (const std::string& l : lines) a.Logf("Quitting with unsaved edits: {}", l);
      return true;
    }
    return false;
  }
}

}  // namespace fernwick::flows
