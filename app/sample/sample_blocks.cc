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
  return {.id = std::move(id),
          .name = std::move(name),
          .path = std::move(path),
          .origin = FolderOrigin::local(),
          .parentID = std::move(parentID),
          .documentCount = documents,
          .status = std::move(status),
          .onThisMac = true,
          .state = "ok",
          .syncState = "off"};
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
  return {.id = "velmora",
          .name = "velmora",
          .path = "~/corvanta/velmora",
          .origin = FolderOrigin::account("velmora"),
          .served = true,
          .synced = true,
          .address = SampleData::address("velmora"),
          .documentCount = 214,
          .status = "up to date",
          .onThisMac = true,
          .versionsSize = "48 MB",
          .lastSync = "Up to date · 2 minutes ago",
          .historySummary = "12 uploaded, 3 downloaded today",
          .state = "ok",
          .syncState = "syncing"};
}

Folder DesignTeam() {
  return {.id = "design-team",
          .name = "Design Team",
          .path = "~/corvanta/Design Team",
          .origin = FolderOrigin::team("Design Team"),
          .served = true,
          .synced = true,
          .address = SampleData::address("design-team"),
          .documentCount = 18,
          .status = "you are an editor",
          .onThisMac = true,
          .versionsSize = "21 MB",
          .lastSync = "2 HTML files changed in both places",
          .historySummary = "4 uploaded, 9 downloaded today",
          .state = "ok",
          .syncState = "conflicts"};
}

Folder Marketing() {
  return {.id = "marketing",
          .name = "Marketing",
          .origin = FolderOrigin::team("Marketing"),
          .status = "Not on this computer",
          .onThisMac = false,
          .state = "ok",
          .syncState = "off"};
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
