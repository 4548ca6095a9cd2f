// Server: the desktop app's HTTP interface under /shell/v1/ on the core's
// private listener. It checks every request (exact Host, no browser
// headers, the bearer secret), reads actions, asks its Backend and writes
// the answers and the newline-delimited event stream. Every answer carries
// "Cache-Control: no-store". What snapshots hold and what actions do is the
// backend's.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/shell/shell_api/inbox.h"
#include "core/shell/shell_api/wire.h"
#include "lib/base/context.h"
#include "lib/http/handler.h"

namespace fernwick::shellapi {

// A cancel operation of a subscription.
using Cancel = std::function<void()>;

class Backend {
 public:
  virtual ~Backend() = default;
  // The remembered outcome of an action id; nothing when the id is unknown.
  virtual std::optional<Outcome> Answer(const std::string& id) = 0;
  // What the action would do, or its refusal.
  virtual std::pair<Preview, std::optional<Refusal>> Check(const Action& a) = 0;
  virtual Outcome Do(const base::Context& ctx, const Action& a) = 0;
  virtual SnapshotView Snapshot() = 0;
  // Puts every new snapshot into inbox until the cancel runs.
  virtual Cancel Subscribe(std::shared_ptr<Inbox> inbox) = 0;
  // Puts every notice into inbox until the cancel runs; nothing when the
  // backend has no notices.
  virtual std::optional<Cancel> SubscribeNotices(std::shared_ptr<Inbox>) { return std::nullopt; }
  // One page of a folder's history as JSON; nothing when the folder is
  // unknown or the backend keeps no histories.
  virtual std::optional<std::string> FolderHistory(const std::string&, const std::string&) { return std::nullopt; }
};

class Server {
 public:
  static constexpr std::chrono::seconds kPing{15};

  // done ends every open stream with a "bye" event.
  Server(Backend& backend, std::string_view secret, int port, base::Context done);
  // The listener's only handler.
  void ServeHTTP(http::ResponseWriter& w, http::Request& r);
  http::Handler Handler() {
    return [this](http::ResponseWriter& w, http::Request& r) { ServeHTTP(w, r); };
  }
  // Tests shorten the keep-alive interval.
  void SetPing(std::chrono::steady_clock::duration d) { ping_ = d; }

 private:
  void HandleAction(http::ResponseWriter& w, http::Request& r, bool check);
  void HandleAnswer(http::ResponseWriter& w, const std::string& id);
  void HandleEvents(http::ResponseWriter& w, http::Request& r);
  void HandleHistory(http::ResponseWriter& w, http::Request& r, const std::string& id);

  Backend& backend_;
  std::string digest_;  // SHA-256 of the secret
  std::string host_;    // "127.0.0.1:<port>"
  base::Context done_;
  std::chrono::steady_clock::duration ping_ = kPing;
};

// The outcome answer: {"ok":true,"rev":…,"snapshot":…} or
// {"error":…,"ok":false,"rev":…}.
std::string OutcomeJSON(const Outcome& o);

}  // namespace fernwick::shellapi
