// The building blocks of the persona snapshots: the common part, the sample
// folders, programs, documents, installed apps and waiting items. The
// persona snapshots (sample_personas.cc) copy them.
#include "app/sample/sample_blocks.h"

#include "app/sample/sample_data.h"
#include "app/strings/folders.h"

namespace fernwick::app::sample::SampleData {

using model::Folder;
using model::FolderOrigin;
using model::Program;
using model::RecentDocument;
using model::WaitingItem;

std::string address(std::string_view label) { return std::string(label) + std::string(addressSuffix); }

model::HostSnapshot common() {
  model::HostSnapshot s;
  s.update = {.current = "2.0.3", .ready = std::nullopt, .checked = "Today at 9:12", .automatic = true};
  s.preferences.openAtLogin = true;
  s.preferences.aiEditing = true;
  s.preferences.openAtLoginChosen = true;
  return s;
}

namespace {

// A local folder of the sample: on this computer, its state "ok", not synced.
Folder LocalFolder(std::string id, std::string name, std::string path, std::optional<std::string> parentID,
                   int64_t documents, std::string status) {
  Folder out;
  out.id = std::move(id);
  out.name = std::move(name);
  out.path = std::move(path);
  out.origin = FolderOrigin::local();
  out.parentID = std::move(parentID);
  out.documentCount = documents;
  out.status = std::move(status);
  out.onThisMac = true;
  out.state = "ok";
  out.syncState = "off";
  return out;
}

}  // namespace

const Folder& notes() {
  static const Folder f = LocalFolder("notes", "Notes", "~/Documents/Notes", std::nullopt, 4, "~/Documents/Notes");
  return f;
}

const Folder& journal() {
  static const Folder f = LocalFolder("journal", "Journal", "~/Documents/Notes/Journal", "notes", 6, "Inside Notes");
  return f;
}

const Folder& clips() {
  static const Folder f = LocalFolder("clips", "Clips", "~/Documents/Notes/Clips", "notes", 3, "Inside Notes");
  return f;
}

const Folder& prototypes() {
  static const Folder f = [] {
    Folder p = LocalFolder("prototypes", "prototypes", "~/Sites/prototypes", std::nullopt, 12, "only on this computer");
    p.served = true;
    p.address = address("prototypes");
    p.versionsSize = "6 MB";
    return p;
  }();
  return f;
}

const Program& todoSearch() {
  static const Program p = {.id = "todo-search", .name = "todo-search", .path = "~/bin/todo-search"};
  return p;
}

}  // namespace fernwick::app::sample::SampleData

namespace fernwick::app::sample::blocks {

using model::Folder;
using model::FolderOrigin;
using model::Program;
using model::RecentDocument;
using model::WaitingItem;

RecentDocument Document(std::string id, std::string name, std::string place, bool openNow, std::string opened) {
  return {.id = std::move(id),
          .name = std::move(name),
          .place = std::move(place),
          .openNow = openNow,
          .opened = std::move(opened)};
}

Folder AccountFolder() {
  Folder out;
  out.id = "velmora";
  out.name = "velmora";
  out.path = "~/corvanta/velmora";
  out.origin = FolderOrigin::account("velmora");
  out.served = true;
  out.synced = true;
  out.address = SampleData::address("velmora");
  out.documentCount = 214;
  out.status = "up to date";
  out.onThisMac = true;
  out.versionsSize = "48 MB";
  out.lastSync = "Up to date · 2 minutes ago";
  out.historySummary = "12 uploaded, 3 downloaded today";
  out.state = "ok";
  out.syncState = "syncing";
  return out;
}

Folder DesignTeam() {
  Folder out;
  out.id = "design-team";
  out.name = "Design Team";
  out.path = "~/corvanta/Design Team";
  out.origin = FolderOrigin::team("Design Team");
  out.served = true;
  out.synced = true;
  out.address = SampleData::address("design-team");
  out.documentCount = 18;
  out.status = "you are an editor";
  out.onThisMac = true;
  out.versionsSize = "21 MB";
  out.lastSync = "2 HTML files changed in both places";
  out.historySummary = "4 uploaded, 9 downloaded today";
  out.state = "ok";
  out.syncState = "conflicts";
  return out;
}

Folder Marketing() {
  Folder out;
  out.id = "marketing";
  out.name = "Marketing";
  out.origin = FolderOrigin::team("Marketing");
  out.status = "Not on this computer";
  out.onThisMac = false;
  out.state = "ok";
  out.syncState = "off";
  return out;
}

Program SearchSh() {
  return {.id = "search-sh", .name = "search.sh", .path = "~/bin/search.sh", .allowedDocuments = {"notes.fernwick"}};
}

Program BlueskyStudio() {
  return {.id = "bluesky-studio",
          .name = "bluesky-studio",
          .path = "~/.local/bin/bluesky-studio",
          .allowedDocuments = {"posts.fernwick", "drafts.fernwick"},
          .allTrustedFolders = true};
}

Program WispSearch() {
  return {.id = "wisp-search",
          .name = "wisp-search",
          .path = "~/bin/wisp-search",
          .fileMissing = true,
          .allowedDocuments = {"index.html"}};
}

model::ProgramRequest TodoRequest() {
  model::ProgramRequest out;
  out.id = "req-todo";
  out.kind = model::ProgramRequest::Kind::found;
  out.document = "todo.fernwick";
  out.program = "todo-search";
  out.folder = "Notes";
  out.path = "~/bin/todo-search";
  return out;
}

WaitingItem Waiting(std::string id, WaitingItem::Kind kind, std::string title, std::string detail,
                    std::string subjectID) {
  return {.id = std::move(id),
          .kind = kind,
          .title = std::move(title),
          .detail = std::move(detail),
          .subjectID = std::move(subjectID)};
}

WaitingItem TodoWaiting() {
  return Waiting("w-req-todo", WaitingItem::Kind::programRequest, "todo.fernwick wants to run todo-search", "Notes",
                 "req-todo");
}

model::InstalledApp App(std::string id, std::string name, std::string path, bool missing) {
  // The launcher of an installed app is its desktop entry.
  std::string launcher = "~/.local/share/applications/fernwick-pageapp-" + id + ".desktop";
  model::InstalledApp out;
  out.id = std::move(id);
  out.name = std::move(name);
  out.path = std::move(path);
  out.missing = missing;
  out.origin = "mine";
  out.launcher = std::move(launcher);
  return out;
}

}  // namespace fernwick::app::sample::blocks
