// What the document servers tell the apps side about app documents: a page
// saved itself through the core, its file changed on disk, an app window
// loads it (its served token and, for a powerful app, its script policy),
// and the limits an app from elsewhere is served with. FillAppHooks gives
// every site these hooks.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/apps/store/record.h"
#include "core/pages/site/hooks.h"
#include "core/program/app_state/app.h"

namespace fernwick::installed {

// A page saved itself through the core: every app of the document records
// the save in its code state (new code waits when the app is not the
// person's own or its folder is shared) and finds its file again there.
void NotePageAppSaved(hoststate::App& a, const std::string& path, std::string_view bytes);
// The document changed on disk, not through the core: every app of it
// records the edit (with the download mark now and, for an app not the
// person's own, the origins the page reaches).
void DocumentOutsideEdited(hoststate::App& a, const std::string& path, std::string_view bytes);

// An app window loads the document: the served token of the load, and for
// an app asking for full access or a service power the script policy of
// what is sent. Both empty when the document is no app's or its code
// cannot be read. site_root is the folder the page address's "/" stands
// for: the home folder on an app's own site (empty), the served folder
// when the app is reached through its folder's front.
std::pair<std::string, std::string> AppServed(hoststate::App& a, const std::string& path, std::string_view read,
                                              std::string_view sent, const std::string& page_url,
                                              const std::string& site_root = "", std::string_view asked = {});
// The folder on the app's site whose files count as the app's own scripts
// ("/", "/Tools/"), or "": only for the person's own app, in a trusted
// folder inside the home folder (its place under site_root, as above) or a
// file the core made outside the home folder itself.
std::string AppReachPrefix(hoststate::App& a, const std::string& canonical, const std::string& page_url,
                           const pageapps::Record& r, const std::string& site_root = "");
// The limits of an app that is not the person's own (the danger switch makes
// every app the person's): the network policy of its reach; "" for any
// other document.
std::string DocumentPolicy(hoststate::App& a, const std::string& path, const std::string& page_url);

// The page's "open the app" action: the document's app (following a moved
// document) opened; a refusal when it is no app's any more or apps are off.
base::Status OpenPageApp(hoststate::App& a, const std::string& path);

// Sets the app hooks of a site (chaining the save hook already there).
void FillAppHooks(hoststate::App& a, server::Hooks& h);

}  // namespace fernwick::installed
