// The app lens: an installed app whose document lies in a served folder runs
// on its own loopback origin (its alias host) while the folder's front
// answers its requests. The lens stands before that front and lets the
// origin see only the app's own document and what belongs to it: the page
// and its data, versions and data-loss routes, its uploads, the page
// protocol routes bound to its own page tokens, the page runtime and, for
// the person's own apps (SiblingAssets), the folder's plain files.
//
// Everything else is refused (403 "Access denied"); page loads of other
// documents go to the folder's own origin (or to the installed app that
// RedirectFor names), navigations to "/" or to missing pages go to the
// app's document. A passing request reaches the front marked with the alias
// host, so the front's gate judges it by the alias origin. A lens keeps
// only what it was built with; any number of requests may use it at once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/served/front/front.h"
#include "lib/http/handler.h"
#include "lib/http/request.h"

namespace fernwick::applens {

struct AppLensOptions {
  std::string FolderHost;  // host:port of the folder's own origin; empty: no redirects there
  std::string AliasHost;   // host:port of the app's origin
  std::string AppRel;      // the app document's path in the folder
  bool SiblingAssets = false;  // the origin may read plain files and every upload folder
  // The address of another installed app whose document is the path; empty for none.
  std::function<std::string(const std::string& rel)> RedirectFor;
};

// The lens over a served folder's front.
http::Handler AppLens(std::shared_ptr<servedfront::RootServer> root, AppLensOptions o);
// The lens over another handler: no page token matches, no file exists.
http::Handler AppLens(http::Handler next, AppLensOptions o);

// Whether a path names markup a browser runs as a page (a ".gz" or ".br"
// suffix written in lower case looks through to the extension before it).
bool ActiveMarkupPath(std::string_view path);

}  // namespace fernwick::applens
