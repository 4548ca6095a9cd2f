// The live state of one served folder: between the folder and the process's
// live hub. It turns document paths into stream keys, projects page markup
// for the browser (hosted runtime addresses to the folder's carried copies)
// and decides where a frame goes: to the local hub, or, while the folder's
// live-room service is attached, to that service as a notice on the event
// ring (broadcasts are then left to the service).
//
// LiveHooks is the folder's commit hooks: the data-loss guard's hooks, plus
// Broadcast and Notify through the live state, so that every committed save
// reaches the document's streams on the saved lane. LiveGuard is the
// guard's live side: its raised and resolved events reach the live lane.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/served/commits/commit_hooks.h"
#include "core/served/guard/guard.h"
#include "core/served/live/hub.h"
#include "core/carried/page_runtime/releases.h"
#include "lib/json/value.h"

namespace fernwick::servedlive {

struct RootLiveConfig {
  std::string id;                                    // the folder's root id
  std::shared_ptr<const wispruntime::Table> releases;  // none: markup is not projected
  // Appends a notice frame of this folder for the document to the event
  // ring. Present only while the folder has a service link.
  std::function<void(const std::string& rel, json::Value payload)> notices;
  // Whether the service link exists and is attached; with notices and
  // without this hook the service counts as attached.
  std::function<bool()> attached;
  // The documents kept apart from live updates; absent: none.
  std::function<std::vector<std::string>()> kept_apart;
};

class RootLive {
 public:
  RootLive(LiveHub& hub, RootLiveConfig cfg) : hub_(hub), cfg_(std::move(cfg)) {}

  LiveHub& hub() const { return hub_; }
  const std::string& id() const { return cfg_.id; }
  std::string Key(std::string_view rel) const { return StreamKey(cfg_.id, rel); }

  // Sends a page to the document's streams of lane (nothing while attached).
  void Broadcast(const std::string& rel, std::string_view lane, std::string html, std::string sender,
                 std::optional<std::string> identity_map, std::string etag) const;
  // A notification to the document's streams of lane (a notice for the
  // service while attached); data may be null.
  void Notify(const std::string& rel, std::string_view lane, std::string_view msg_type, std::string_view msg,
              std::string_view action, const json::Value* data) const;
  // Tells every stream of the folder that the file rel changed (change: the
  // watcher's event word; stamp: Unix ms as decimal text).
  void NotifyFileChanged(const std::string& rel, std::string_view change, std::string_view stamp) const;
  // REQUIRES: inside a hub session.
  Resume ResumeLocked(const std::string& rel, std::string_view lane, int64_t since) const {
    return hub_.ResumeLocked(Key(rel), lane, since);
  }
  // The markup with hosted runtime addresses pointed at the carried copies,
  // or unchanged when none resolved.
  std::string Project(std::string html) const;
  // Whether a page sent to the document's streams now would reach anyone:
  // the service while attached, else a stream of the document.
  bool Heard(const std::string& rel) const;

 private:
  bool ServiceAttached() const;
  void SendFileChanged(const std::string& rel, const std::string& address, std::string_view change,
                       std::string_view stamp, const std::vector<std::string>& skip) const;

  LiveHub& hub_;
  RootLiveConfig cfg_;
};

// "a b/c.css" -> "/a%20b/c.css".
std::string URLPathOf(std::string_view rel);
// The upload address of a path under "uploads/", or none.
std::optional<std::string> UploadAddressOf(std::string_view rel);
// Whether rel lies in doc's own uploads folder.
bool InOwnUploads(std::string_view doc, std::string_view rel);

// The guard's live side of one folder.
class LiveGuard : public servedguard::GuardLive {
 public:
  LiveGuard(std::shared_ptr<RootLive> root, bool v2) : root_(std::move(root)), v2_(v2) {}
  void Notify(const std::string& name, const std::string& msg_type, const std::string& action,
              const std::string& message, const json::Value& data) override;
  bool DataGuardV2() const override { return v2_; }

 private:
  std::shared_ptr<RootLive> root_;
  bool v2_;
};

// The commit hooks of one folder: the guard's, with live copies.
class LiveHooks : public servedguard::GuardHooks {
 public:
  LiveHooks(std::shared_ptr<RootLive> root, std::shared_ptr<LiveGuard> guard)
      : servedguard::GuardHooks(guard), root_(std::move(root)) {}
  void Broadcast(const std::string& name, const std::string& html, const std::string& sender,
                 const std::string& lane) override;
  bool Broadcasts(const std::string& name) override;
  void Notify(const std::string& name, const commits::LiveNotification& note) override;
  void MarkBrowserSave(const std::string& /*name*/) override {}

 private:
  std::shared_ptr<RootLive> root_;
};

// The JSON of an outside change as pages read it.
json::Value ExternalChangeJSON(const commits::ExternalChange& c);

}  // namespace fernwick::servedlive
