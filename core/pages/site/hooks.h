// The hooks record: how a site's document server asks the program area.
//
// The server never decides by itself whether something is trusted, which
// apps exist, how AI editing is set up or how a page command runs; it asks
// through these 50 function values, which the program area fills once per
// site and installs with Server::SetHooks before the first request. Every
// field may be empty: the server then goes without that service (each field
// says what happens). Hooks are called from request tasks, the file
// watcher's task and the page bus's tasks, any number at once, so they must
// allow concurrent calls. A path is the absolute path of a document or
// folder; a page address is "http://" + the request's host, path and query.
//
// Questions and replies come from package confirm and the calling page's
// reference from package pagecall; SessionTurnRequest and SessionTurnResult
// are defined here until the package that owns them exists.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/trust/questions/ask.h"
#include "core/shared/page_call/ref.h"
#include "core/pages/session/file.h"
#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::server {

// One question for the person (the read-access prompt fills kind, document,
// folder, path, detail and answers), its answer, and the calling page of a
// page command, service call or agent send.
using Ask = confirm::Ask;
using Reply = confirm::Reply;
using PageCallRef = pagecall::Ref;

// One agent-session turn as the page bus hands it over.
struct SessionTurnRequest {
  std::string document;
  std::string root;
  std::string document_url;
  std::string session_handle;
  std::string edit_id;
  std::string tag;
  std::string element_html;
  std::string comment;
  std::string quote;
  std::vector<std::string> context_refs;
};

// The outcome of an agent-session turn, passed back unchanged.
struct SessionTurnResult {
  std::string mode;
  std::string turn_id;
  std::string target;
  bool undo_available = false;
  std::string note;
};

// What a page may offer about apps.
enum class AppOffer : int {
  kNone = 0,
  kInstallApp = 1,
  kInstallService = 2,
  kOpenApp = 3,
};

// The outcome of a page's request to trust its folder: approved, with the
// address the document is served at now; or refused. A refusal is unasked
// when no question could be shown (no display, no dialog program): that is
// not the person's answer, so the site remembers nothing and asks again.
struct TrustAnswer {
  std::string address;
  bool approved = false;
  bool unasked = false;
};

// A status and a body answered by a page command, service call or agent send.
struct CallAnswer {
  int status = 0;
  std::string body;
};

// Sends one frame of a stream; false once the page is gone.
using FrameSender = std::function<bool(std::string_view frame)>;

struct Hooks {
  // Made, copied, moved and ended in hooks.cc alone: inline, the code of
  // their many functions took every unit that fills or keeps hooks.
  Hooks() noexcept;
  Hooks(const Hooks&);
  Hooks(Hooks&&) noexcept;
  Hooks& operator=(const Hooks&);
  Hooks& operator=(Hooks&&) noexcept;
  ~Hooks();

  // 1. Asks the person (the read-access prompt). Empty: the native dialog.
  std::function<base::Result<Reply>(const base::Context&, const Ask&)> Confirm;
  // 2. Whether a trusted folder covers an app document. Empty: not covered.
  std::function<bool(const std::string& path)> TrustedCovers;
  // 3. Whether a document registered through trust is still trusted. Empty: revoked.
  std::function<bool(const std::string& path)> TrustedLive;
  // 4. The site address serving a trusted document, found. Empty: no registration through trust.
  std::function<std::pair<std::string, bool>(const std::string& path)> Route;
  // 5. Whether the read prompt may offer to trust a folder. Empty: never offered.
  std::function<bool(const std::string& folder)> MayTrustFolder;
  // 6. Adds the offline boot to a top-level page. Empty: page unchanged.
  std::function<std::string(std::string_view page)> OfflineBoot;
  // 7. A page's report of unsaved edits. Empty: dropped (the route still answers 204).
  std::function<void(const std::string& path, const std::string& tab, int64_t seq, bool unsaved, bool frozen,
                     bool from_app_window)>
      UnsavedReport;
  // 8. Whether a folder is the person's main folder. Empty: never.
  std::function<bool(const std::string& folder)> MainFolder;
  // 9. Trusts a folder from the read prompt. Empty: trusting not offered.
  std::function<base::Status(const std::string& folder)> TrustFolder;
  // 10. Asks whether the document's folder may be trusted. Empty: banner not
  //     offered, requests refused.
  std::function<TrustAnswer(const std::string& path, bool opened_by_person)> TrustRequest;
  // 11. The AI edit state of a document (two flags). Empty: AI editing not offered.
  std::function<std::pair<bool, bool>(const std::string& path)> AIEditFor;
  // 12. Asks the person to allow AI editing. Empty: nothing.
  std::function<void(const std::string& path)> AskAIEdit;
  // 13. Whether AI edits may touch files. Empty: false.
  std::function<bool(const std::string& path)> AIEditFiles;
  // 14. Offered to the bus; nothing asks through it. Empty: nothing.
  std::function<void(const std::string&, const std::string&)> AskDocument;
  // 15. Reports the outcome of an AI edit. Empty: nothing.
  std::function<void(const std::string&, const std::string&, const std::string&, const std::string&)>
      NoteAIEditResult;
  // 16. A page asked for a retired helper program. Empty: nothing.
  std::function<void()> RetiredHelperAsked;
  // 17. Told just before the server writes a document. Empty: nothing.
  std::function<void(const std::string& path, std::string_view bytes)> BeforeWrite;
  // 18. Told after a document was saved or restored. Empty: nothing.
  std::function<void(const std::string& path, std::string_view bytes)> Saved;
  // 19. Told of a change not made by a page of the site. Empty: nothing.
  std::function<void(const std::string& path, std::string_view bytes)> ExternalWrite;
  // 20. Whether a page-like file served as an asset must be sandboxed. Empty: false.
  std::function<bool(const std::string& path)> Stranger;
  // 21. Whether a read outside the site's folders is refused before the
  // folder question: given the page the request names (empty when none or
  // not one the site serves) and every document the site serves. Empty: false.
  std::function<bool(const std::string& page_path, const std::vector<std::string>& site_documents)> StrangerRead;
  // 22. AI edit engines: the default engine and each engine's models. Empty: none.
  std::function<std::pair<std::string, std::map<std::string, std::vector<std::string>>>()> AIEditEngines;
  // 23. AI edit model per engine. Empty: none.
  std::function<std::map<std::string, std::string>()> AIEditModels;
  // 24. AI edit effort per engine. Empty: none.
  std::function<std::map<std::string, std::string>()> AIEditEfforts;
  // 25. The person's id and name, found. Empty: no "people" member or extension.
  std::function<std::tuple<std::string, std::string, bool>()> Profile;
  // 26. Shows a document in the file manager. Empty: action not offered (404).
  std::function<base::Status(const std::string& path)> Reveal;
  // 27. Opens a document's history folder. Empty: action not offered (404).
  std::function<base::Status(const std::string& folder)> OpenFolder;
  // 28. Opens a path a page asks for; a non-empty answer is a refusal. Empty: 404.
  std::function<std::string(const std::string& path, const std::string& action, const std::string& requested)>
      OpenPath;
  // 29. Runs a page command. With PageEvents; empty: commands not offered (404).
  std::function<CallAnswer(const base::Context&, const PageCallRef&, std::string_view body)> PageCall;
  // 30. Streams page command events. See PageCall.
  std::function<void(const base::Context&, const PageCallRef&, const FrameSender&)> PageEvents;
  // 31. Whether a document may send text to its agent session, and the action's label.
  std::function<std::pair<std::string, bool>(const std::string& path)> AgentOffered;
  // 32. Whether the bus may list and run agent sessions. Empty: false.
  std::function<bool(const std::string& path)> AgentSessionsOffered;
  // 33. Lists agent sessions. Empty: none, no error.
  std::function<base::Result<json::Value>(const base::Context&, const std::string&, const std::string&,
                                          const std::string&)>
      ListAgentSessions;
  // 34. Runs one agent-session turn. Empty: "this host runs no agent sessions".
  std::function<base::Result<SessionTurnResult>(const base::Context&, const SessionTurnRequest&,
                                                const std::function<void(const std::string&)>& progress)>
      RunAgentSessionTurn;
  // 35. Undoes a turn. Empty: the same error.
  std::function<base::Status(const base::Context&, const std::string&, const std::string&)> UndoAgentSessionTurn;
  // 36. Sends a page's text to its agent session. Empty: the read-access refusal.
  std::function<CallAnswer(const base::Context&, const PageCallRef&, std::string_view body)> AgentSend;
  // 37. Calls a background service. With ServiceEvents; empty: not offered (404).
  std::function<CallAnswer(const base::Context&, const PageCallRef&, std::string_view body)> ServiceCall;
  // 38. Streams service events. See ServiceCall.
  std::function<void(const base::Context&, const PageCallRef&, const FrameSender&)> ServiceEvents;
  // 39. Exports a document. Empty: action not offered (404).
  std::function<base::Status(const std::string& path)> ExportDocument;
  // 40. Makes a new document from a page: its address. Empty: 404.
  std::function<base::Result<std::string>(const std::string& path, session::Provenance via, std::string_view markup)>
      NewDocument;
  // 41. What the page may offer about apps. Empty: kNone.
  std::function<AppOffer(const std::string& path, bool from_app_window)> PageApp;
  // 42. Whether a document is an installed app. Empty: false.
  std::function<bool(const std::string& path)> AppInstalled;
  // 43. Whether live relaying of a document is blocked. Empty: false.
  std::function<bool(const std::string& path)> RelayBlockedDocument;
  // 44. Installs a document as an app. Empty: action not offered (404).
  std::function<base::Status(const std::string& path)> InstallApp;
  // 45. Opens the installed app of a document. Empty: 404.
  std::function<base::Status(const std::string& path)> OpenApp;
  // 46. An app window loads its document: (header value, extra policy). The
  // last argument is the request's "X-Wisp-Load", the token the window asks
  // for this load. Empty: nothing added.
  std::function<std::pair<std::string, std::string>(const std::string& path, std::string_view read,
                                                    std::string_view to_serve, const std::string& page_url,
                                                    std::string_view asked)>
      AppServed;
  // 47. A Content-Security-Policy value for a served document. Empty: none.
  std::function<std::string(const std::string& path, const std::string& page_url)> DocumentPolicy;
  // 48. Projects an app's scripts into a page. live: the page goes to open
  //     copies or to the watcher's comparison, and may use only what is
  //     kept already (nothing fetched). The page is handed over (most
  //     come back as they went, without a copy). Empty: pages unchanged.
  std::function<std::string(const base::Context&, const std::string& path, std::string page,
                            const std::string& page_url, bool live)>
      AppScripts;
  // 49. The installed app id of a document. Empty: none injected.
  std::function<std::string(const std::string& path)> AppID;
  // 50. A page of the site was loaded as a top-level document by a browser
  //     (a reload too). Empty: nothing.
  std::function<void(const std::string& path)> PageLoaded;
  // 51. Whether the site's read grants have lapsed: a document it serves
  // would now be asked about before its page may read outside its folder
  // (its code changed since it was allowed). Empty: false.
  std::function<bool(const std::vector<std::string>& site_documents)> GrantLapsed;
  // 52. A number that stays the same while nothing a GrantLapsed answer
  //     reads has changed (asked before GrantLapsed, which watches what it
  //     reads); none while its answers cannot be kept. Empty: none.
  std::function<std::optional<uint64_t>()> GrantLapseGeneration;
};

}  // namespace fernwick::server
