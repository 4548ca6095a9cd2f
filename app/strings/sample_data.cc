#include "app/strings/sample_data.h"

namespace fernwick::app::strings::SampleData {
namespace {

using model::Folder;
using model::FolderOrigin;
using model::RecentDocument;

RecentDocument Document(std::string id, std::string name, std::string place, bool missing, int64_t versions,
                        bool openNow, std::string opened) {
  return {.id = std::move(id),
          .name = std::move(name),
          .place = std::move(place),
          .fileMissing = missing,
          .versionsKept = versions,
          .openNow = openNow,
          .opened = std::move(opened)};
}

Folder LocalFolder(std::string id, std::string name, std::string path, std::optional<std::string> parent,
                   int64_t documents, std::string status) {
  return {.id = std::move(id),
          .name = std::move(name),
          .path = std::move(path),
          .origin = FolderOrigin::local(),
          .parentID = std::move(parent),
          .documentCount = documents,
          .status = std::move(status),
          .onThisMac = true,
          .state = "ok",
          .syncState = "off"};
}

Folder Notes() { return LocalFolder("notes", "Notes", "~/Documents/Notes", std::nullopt, 4, "~/Documents/Notes"); }
Folder Journal() { return LocalFolder("journal", "Journal", "~/Documents/Notes/Journal", "notes", 6, "Inside Notes"); }
Folder Clips() { return LocalFolder("clips", "Clips", "~/Documents/Notes/Clips", "notes", 3, "Inside Notes"); }
Folder Prototypes() {
  Folder f = LocalFolder("prototypes", "prototypes", "~/Sites/prototypes", std::nullopt, 12, "only on this computer");
  f.served = true;
  f.address = "prototypes.fernwick.localhost:1212";
  f.versionsSize = "6 MB";
  return f;
}

RecentDocument Todo(bool openNow, std::string opened) {
  return Document("todo", "todo.fernwick", "~/Documents/Notes", false, 0, openNow, std::move(opened));
}

}  // namespace

const std::vector<model::TrustCandidate>& trustCandidates() {
  static const std::vector<model::TrustCandidate> candidates = {
      {.name = "Documents", .path = "~/Documents", .documents = 23},
      {.name = "Notes", .path = "~/Documents/Notes", .documents = 4},
      {.name = "Recipes", .path = "~/Documents/Recipes", .documents = 7},
  };
  return candidates;
}

const std::vector<model::RecentDocument>& fiveDocuments() {
  static const std::vector<RecentDocument> documents = {
      Document("budget", "budget.fernwick", "~/Downloads", false, 0, true, "Open now"),
      Document("recipe-box", "recipe-box.fernwick", "~/Documents", true, 9, false, "Yesterday"),
      Document("trip-plan", "trip-plan.fernwick", "~/Documents", false, 0, false, "Yesterday"),
      Document("reading-list", "reading-list.fernwick", "~/Desktop", false, 0, false, "Monday"),
      Document("invoice", "invoice.fernwick", "~/Documents/Work", false, 0, false, "Nov 3"),
  };
  return documents;
}

std::vector<model::RecentDocument> documents(model::Persona persona) {
  using P = model::Persona;
  switch (persona) {
    case P::fiveDocuments: return fiveDocuments();
    case P::trustedFolder:
      return {Todo(true, "Open now"),
              Document("budget", "budget.fernwick", "~/Downloads", false, 0, false, "Yesterday")};
    case P::servedFolder:
      return {Document("index", "index.html", "~/GitHub/prototypes", false, 0, true, "Open now"),
              Todo(false, "Yesterday")};
    default: return {};
  }
}

std::vector<model::Folder> folders(model::Persona persona) {
  using P = model::Persona;
  switch (persona) {
    case P::trustedFolder: return {Notes(), Journal(), Clips()};
    case P::servedFolder: return {Notes(), Prototypes()};
    default: return {};
  }
}

}  // namespace fernwick::app::strings::SampleData
