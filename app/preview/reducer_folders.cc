// The sample effect of the actions on folders, sync and moving folders over
// from Corvanta Local.
#include <algorithm>
#include <variant>

#include "app/controls/sheet_rules.h"
#include "app/controls/unicode_text.h"
#include "app/preview/reducer_steps.h"
#include "app/preview/sample_reducer.h"
#include "app/sample/sample_data.h"
#include "app/strings/folders.h"

namespace fernwick::app::preview::steps {

namespace Sample = sample::SampleData;
using model::Folder;
using model::HostSnapshot;
using model::WaitingItem;

namespace {

Folder* FolderByID(HostSnapshot& s, std::string_view id) {
  for (Folder& f : s.folders) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

bool HasFolder(const HostSnapshot& s, std::string_view id) {
  return std::any_of(s.folders.begin(), s.folders.end(), [&](const Folder& f) { return f.id == id; });
}

template <class T, class Pred>
void RemoveIf(std::vector<T>& list, Pred pred) {
  list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

// The last component of a path written with "/".
std::string LastComponent(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The address a folder gets when it is served by its name: the name
// lower-cased, each space a "-", then the suffix.
std::string AddressFromName(std::string_view name) {
  std::string label = controls::LowerCase(name);
  std::replace(label.begin(), label.end(), ' ', '-');
  return label + std::string(SampleReducer::addressSuffix);
}

bool InDropbox(std::string_view path) {
  return path.find("/Dropbox/") != std::string_view::npos || path.ends_with("/Dropbox");
}

// A new local folder on this computer, neither served nor synced.
Folder NewLocalFolder(std::string id, std::string name, std::string_view path, const HostSnapshot& s) {
  model::Folder out;
  out.id = std::move(id);
  out.name = std::move(name);
  out.path = std::string(path);
  out.origin = model::FolderOrigin::local();
  out.parentID = SampleReducer::nearestParent(path, s);
  out.onThisMac = true;
  out.state = "ok";
  out.syncState = "off";
  return out;
}

Folder AccountFolder() {
  model::Folder out;
  out.id = std::string(Sample::username);
  out.name = std::string(Sample::username);
  out.path = "~/corvanta/" + std::string(Sample::username);
  out.origin = model::FolderOrigin::account(std::string(Sample::username));
  out.served = true;
  out.synced = true;
  out.address = std::string(Sample::username) + std::string(SampleReducer::addressSuffix);
  out.documentCount = 31;
  out.status = "up to date";
  out.onThisMac = true;
  out.state = "ok";
  out.syncState = "off";
  return out;
}

void DropKeyRefused(HostSnapshot& s) {
  RemoveIf(s.waiting, [](const WaitingItem& w) { return w.kind == WaitingItem::Kind::syncKeyRefused; });
}

struct Folders {
  HostSnapshot& s;

  bool operator()(const A::setServed& a) const {
    Folder* f = FolderByID(s, a.folderID);
    if (!f) return true;
    f->served = a.on;
    if (!a.on) f->synced = false;
    if (a.on && f->address.empty()) f->address = AddressFromName(f->name);
    return true;
  }
  bool operator()(const A::setSynced& a) const {
    Folder* f = FolderByID(s, a.folderID);
    if (!f) return true;
    if (!a.on) {
      f->synced = false;
    } else if (f->served && f->origin.canSync() && s.sync.connected && !f->becameViewer && !f->missingOnDisk) {
      f->synced = true;
    }
    return true;
  }
  bool operator()(const A::setShared& a) const {
    Folder* f = FolderByID(s, a.folderID);
    if (f && f->shared) f->shared->on = a.on;
    return true;
  }
  bool operator()(const A::serveFolder& a) const {
    // The address takes the chosen name lower-cased, as the check answers
    // it, so that a name served here is taken for the next check in any
    // letter case.
    const std::string chosen = a.name.empty() ? controls::ServeRules::defaultName(a.path) : a.name;
    const std::string address = controls::LowerCase(chosen) + std::string(SampleReducer::addressSuffix);
    for (Folder& f : s.folders) {
      if (f.path != a.path) continue;
      f.served = true;
      f.address = address;
      if (a.shared && f.shared) f.shared->on = true;
      return true;
    }
    const std::string name = LastComponent(a.path);
    Folder f = NewLocalFolder(SampleReducer::newFolderID(name, s), name, a.path, s);
    f.served = true;
    f.address = address;
    f.status = std::string(strings::Folders::onlyOnThisMac);
    f.versionsSize = "0 MB";
    if (InDropbox(a.path)) f.shared = model::FolderShared{.service = "Dropbox", .on = a.shared};
    const std::string id = f.id;
    s.folders.push_back(std::move(f));
    SampleReducer::adopt(id, a.path, s);
    return true;
  }
  bool operator()(const A::trustFolder& a) const {
    for (const Folder& f : s.folders) {
      if (f.path == a.path) return true;
    }
    int64_t documents = 0;
    for (const model::TrustCandidate& c : Sample::trustCandidates()) {
      if (c.path == a.path) {
        documents = c.documents;
        break;
      }
    }
    Folder f = NewLocalFolder(SampleReducer::newFolderID(a.name, s), a.name, a.path, s);
    f.documentCount = documents;
    f.status = a.path;
    const std::string id = f.id;
    s.folders.push_back(std::move(f));
    SampleReducer::adopt(id, a.path, s);
    return true;
  }
  bool operator()(const A::stopTrusting& a) const {
    if (!HasFolder(s, a.folderID)) return true;
    RemoveIf(s.folders, [&](const Folder& f) { return f.id == a.folderID; });
    for (Folder& f : s.folders) {
      if (f.parentID == a.folderID) f.parentID.reset();
    }
    RemoveIf(s.waiting, [&](const WaitingItem& w) { return w.subjectID == a.folderID; });
    return true;
  }
  bool operator()(const A::mergeIntoParent& a) const {
    Folder* f = FolderByID(s, a.folderID);
    if (!f || !f->parentID) return true;
    Folder* parent = FolderByID(s, *f->parentID);
    if (!parent) return true;
    parent->documentCount += f->documentCount;
    const std::string parentID = parent->id;
    RemoveIf(s.folders, [&](const Folder& x) { return x.id == a.folderID; });
    for (WaitingItem& w : s.waiting) {
      if (w.subjectID == a.folderID) w.subjectID = parentID;
    }
    return true;
  }
  bool operator()(const A::relinkFolder& a) const {
    if (Folder* f = FolderByID(s, a.folderID)) {
      f->path = a.path;
      f->missingOnDisk = false;
    }
    return true;
  }
  bool operator()(const A::setUpTeamFolder& a) const {
    Folder* f = FolderByID(s, a.folderID);
    if (!f || f->onThisMac) return true;
    f->onThisMac = true;
    f->served = true;
    f->synced = s.sync.connected;
    f->path = "~/corvanta/" + f->name;
    f->status = "up to date";
    return true;
  }
  void Connect() const {
    s.sync.connected = true;
    s.sync.username = std::string(Sample::username);
    s.sync.keySuffix = Sample::keySuffix();
    s.sync.lastFinished = "just now";
    s.sync.fullName = std::string(Sample::fullName);
    DropKeyRefused(s);
    if (!HasFolder(s, Sample::username)) s.folders.push_back(AccountFolder());
  }
  bool operator()(const A::connect&) const {
    Connect();
    return true;
  }
  bool operator()(const A::connectSample&) const {
    Connect();
    return true;
  }
  bool operator()(const A::disconnect&) const {
    s.sync = model::SyncState{};
    for (Folder& f : s.folders) f.synced = false;
    DropKeyRefused(s);
    return true;
  }
  bool operator()(const A::setSyncPaused& a) const {
    if (s.sync.connected) s.sync.paused = a.value;
    return true;
  }
  bool operator()(const A::moveFromLocal& a) const {
    if (!s.localMoveOffer) return true;
    s.localMoveOffer = false;
    const HostSnapshot& synced = Sample::syncedWithTeams();
    for (const std::string& id : a.folderIDs) {
      if (HasFolder(s, id)) continue;
      for (const Folder& f : synced.folders) {
        if (f.id == id) {
          s.folders.push_back(f);
          break;
        }
      }
    }
    for (const WaitingItem& w : synced.waiting) {
      if (w.kind != WaitingItem::Kind::conflict) continue;
      const std::string subject = w.subjectID.value_or("");
      if (std::find(a.folderIDs.begin(), a.folderIDs.end(), subject) == a.folderIDs.end()) continue;
      const bool present =
          std::any_of(s.waiting.begin(), s.waiting.end(), [&](const WaitingItem& x) { return x.id == w.id; });
      if (!present) s.waiting.push_back(w);
    }
    if (!a.folderIDs.empty() && !s.sync.connected) {
      s.sync = {.connected = true,
                .username = std::string(Sample::username),
                .keySuffix = Sample::keySuffix(),
                .lastFinished = "just now",
                .fullName = std::string(Sample::fullName)};
    }
    return true;
  }
  bool operator()(const A::quitLocal&) const {
    s.moveBlockers.localRunning = false;
    return true;
  }
  // Every other action is reducer_others.cc's.
  template <class Other>
    requires(!kFolderCase<Other>)
  bool operator()(const Other&) const {
    return false;
  }
};

}  // namespace

bool ApplyFolderAction(const hostwire::HostAction& action, HostSnapshot& snapshot) {
  return std::visit(Folders{snapshot}, action.value);
}

}  // namespace fernwick::app::preview::steps
