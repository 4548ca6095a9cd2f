#include "app/strings/notify.h"

#include "app/strings/pieces.h"
#include "app/unicode/sanitize.h"

namespace fernwick::app::strings::Notify {
namespace {

using Kind = model::HostNotice::Kind;

// One line of text from the core, as a title may hold it.
std::string Clean(std::string_view text) { return unicode::Sanitize(text, true, false); }

}  // namespace

std::string_view title(model::SampleNotification sample) {
  using S = model::SampleNotification;
  switch (sample) {
    case S::conflict: return "Design Team: index.html changed in both places";
    case S::keyStopped: return "Your sync key no longer works";
    case S::addedToTeam: return "You were added to Marketing";
    case S::wentBack: return "Fernwick went back to 2.0";
    case S::cantOpen: return "Can't open trip-plan.fernwick";
  }
  return "";
}

std::string_view body(model::SampleNotification sample) {
  using S = model::SampleNotification;
  switch (sample) {
    case S::conflict: return "Sync held this file. Choose what to keep in Needs you.";
    case S::keyStopped: return "Syncing stopped. Your files are safe. Replace your sync key.";
    case S::addedToTeam: return "Set it up on this computer in Settings \u203a Folders.";
    case S::wentBack: return "2.1 didn't start correctly.";
    case S::cantOpen: return "Fernwick only opens files in your home folder.";
  }
  return "";
}

std::string title(const model::HostNotice& notice, const std::optional<std::string>& folder) {
  const std::string name = Clean(notice.name);
  switch (notice.kind) {
    case Kind::conflict: {
      const std::string place = folder ? Clean(*folder) : "";
      if (place.empty()) return Cat({name, " changed in both places"});
      return Cat({place, ": ", name, " changed in both places"});
    }
    case Kind::keyStopped: return "Your sync key no longer works";
    case Kind::addedToTeam: return Cat({"You were added to ", name});
    case Kind::scriptsNotFixed: return Cat({"Couldn't update the scripts in ", name});
    case Kind::newAppFailed: return Cat({"Couldn\u2019t create app: \u201c", name, "\u201d"});
    case Kind::appFirstCommandAfterEdit: {
      const std::string program = Clean(notice.detail);
      return Cat({name.empty() ? "HTML file app" : name, " started ", program.empty() ? "a program" : program});
    }
  }
  return name;
}

std::string_view body(const model::HostNotice& notice) {
  switch (notice.kind) {
    case Kind::conflict: return "Sync held this file. Choose what to keep in Needs you.";
    case Kind::keyStopped: return "Syncing stopped. Your files are safe. Replace your sync key.";
    case Kind::addedToTeam: return "Set it up on this computer in Settings \u203a Folders.";
    case Kind::scriptsNotFixed:
      return "Its HTML file changed or couldn't be saved, so the file was left untouched. Try again in the app.";
    case Kind::newAppFailed:
      return "Your AI engine stopped or didn\u2019t return a usable HTML file, so Fernwick saved nothing. Try again "
             "from the tray, or check AI Editing settings.";
    case Kind::appFirstCommandAfterEdit:
      return "First time after an outside edit to its HTML file. Open Settings \u203a Apps to stop it if you didn't "
             "expect this.";
  }
  return "";
}

std::string_view open(const model::HostNotice& notice) {
  switch (notice.kind) {
    case Kind::conflict: return "Review";
    case Kind::keyStopped: return "Replace key";
    case Kind::addedToTeam: return "Set up";
    case Kind::scriptsNotFixed: return "App settings";
    case Kind::newAppFailed: return "Open AI Settings";
    case Kind::appFirstCommandAfterEdit: return "App settings";
  }
  return "";
}

}  // namespace fernwick::app::strings::Notify
