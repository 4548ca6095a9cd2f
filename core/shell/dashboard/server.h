// The dashboard's web server: every request whose Host names the dashboard.
//
// It serves the application's HTML shell for a fixed set of page paths,
// the application's files listed in its manifest, template thumbnails and
// the two favicons; it admits a browser through one-time entry tickets that
// set a session cookie, and hands every admitted request under "/api/" to
// the API handler. "/api/app/" needs the session cookie, the same origin and
// the page token (but for a top-level navigation to a folder's "open"
// route); every other "/api/" path needs the token and the same origin.
// The page token reaches only a top-level document load of a browser that
// holds this run's session cookie. Everything else is refused with a short
// JSON object of "error" (the status's reason phrase) and "reason".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/shell/dashboard/manifest.h"
#include "core/shell/dashboard/tickets.h"
#include "lib/base/error.h"
#include "lib/base/memory_file.h"
#include "lib/http/handler.h"

namespace fernwick::dashboard {

// The carried application's files: path under its folder to bytes,
// "manifest.json" among them.
using Files = std::map<std::string_view, std::string_view>;

struct Options {
  std::string host;     // "fernwick.localhost:<port>", as the Host header must carry it
  std::string product;  // "" gives "Fernwick"
  http::Handler api;    // admitted requests under "/api/"; null answers 503
  std::string detour;   // the detour host and port, or ""
  std::string clean_mark;
  Clock now;            // null: the system clock
  const Files* files = nullptr;
  // The SVG of a template's thumbnail, or nothing.
  std::function<std::optional<std::string>(std::string_view id)> picture;
  // Answers "favicon.ico" and "favicon.svg"; null: both are missing.
  std::function<void(http::ResponseWriter&, const http::Request&, std::string_view name)> favicon;
};

class Server {
 public:
  // "dashboard: bad host <q>" for an empty host or one with "/" or a space;
  // the manifest's own error when it is missing or unusable.
  static base::Result<std::unique_ptr<Server>> New(Options opts);

  const std::string& Origin() const { return origin_; }
  // A one-time address (origin + "/enter?ticket=...") that opens a page
  // path (with its query); "" opens "/". "dashboard: <q> is not a
  // dashboard page" otherwise.
  base::Result<std::string> EntryURL(std::string_view path);
  // Whether a path belongs to the dashboard.
  bool Owns(std::string_view path) const;
  void ServeHTTP(http::ResponseWriter& w, http::Request& r);
  http::Handler Handler() {
    return [this](http::ResponseWriter& w, http::Request& r) { ServeHTTP(w, r); };
  }

  // The cookie names ("fernwick-dashboard" / "fernwick-origin-clean" with
  // "-<port>" when the host has one).
  const std::string& SessionCookie() const { return cookie_; }
  const std::string& CleanCookie() const { return clean_cookie_; }
  // Tests: the page token and the session value.
  const std::string& token() const { return token_; }
  const std::string& session() const { return session_; }

 private:
  // A manifest file's answer, made once: its bytes (none when the carried
  // files lack it), type and length, and for a large one the same bytes in a
  // memory file, sent from there without copying them in.
  struct Carried {
    std::optional<std::string_view> bytes;
    std::string type, length;
    std::optional<base::MemoryFile> file;
    bool page = false;  // the path is a page's too: the page answers it
  };

  explicit Server(Options opts, Manifest m);
  bool FromHere(const http::Request& r) const;
  bool HasToken(const http::Request& r) const;
  bool HasSession(const http::Request& r) const;
  bool AppAdmitted(const http::Request& r) const;
  void Enter(http::ResponseWriter& w, http::Request& r);
  void Page(http::ResponseWriter& w, http::Request& r);
  bool Detoured(http::ResponseWriter& w, const http::Request& r);
  void ClearOnce(http::ResponseWriter& w, const http::Request& r, bool set_cookie);
  void HowToOpen(http::ResponseWriter& w, int status);
  void Asset(http::ResponseWriter& w, const http::Request& r, const Carried& a);
  void Picture(http::ResponseWriter& w, std::string_view id);

  Options opts_;
  Manifest manifest_;
  std::string origin_;
  // By "/" + the manifest's path.
  std::map<std::string, Carried, std::less<>> assets_;
  std::string token_, session_;
  std::string cookie_, clean_cookie_;
  Tickets tickets_;
};

// Whether path is one of the dashboard's page paths.
bool IsPagePath(std::string_view path);
// The template id of a thumbnail path ("/templates/<id>.svg"), or nothing.
std::optional<std::string> ThumbnailID(std::string_view path);
// The refusal answer: JSON {"error":<reason phrase>,"reason":<reason>}.
void Refuse(http::ResponseWriter& w, int status, std::string_view reason);
// Whether some cookie of the request called name has exactly value
// (compared in constant time); an empty name never matches.
bool Carries(const http::Request& r, std::string_view name, std::string_view value);

}  // namespace fernwick::dashboard
