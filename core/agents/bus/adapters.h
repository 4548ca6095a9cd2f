// What a site gives its helper bus: the Documents adapter (which document a
// request is about, who is asking, the file's watch and history) and the
// Policy of the program. Every member is a function value; an unset one
// answers as its comment says.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/base/context.h"
#include "lib/base/error.h"

namespace http {
class Request;
}

namespace fernwick::wire {

// One document as a site names it.
struct Document {
  std::string path;                 // the file's path; the channel key
  std::string name;                 // for logs, relative to its site
  std::shared_ptr<const void> ref;  // the site's own record, handed back unchanged
};

struct Caller {
  bool page = false;     // a page of this site (else a program)
  bool allowed = false;  // whether the bus may serve the request at all
};

struct Documents {
  // The document a request is about: for a page the one its own address
  // names (file is ignored), for a program the one at file. Required.
  std::function<std::optional<Document>(const http::Request&, bool page, std::string_view file)> target;
  // Who is asking. Required.
  std::function<Caller(const http::Request&)> caller;
  // Whether this caller, with this save token, may reach the document's
  // helpers. Unset: refused.
  std::function<bool(const Document&, bool page, std::string_view token)> may_use_programs;
  // Keep the document's current bytes as a version before a handler
  // changes it. Unset: nothing to keep.
  std::function<bool(const Document&, std::string* error)> open_history;
  // Watch the file on disk while a handler is attached. Unset: no watch.
  std::function<void(const Document&)> lease;
  std::function<void(const Document&)> unlease;
  // Ask the live sync to look at the file now. Unset: nothing.
  std::function<void(const Document&)> poke;
  // Whether a resolved path is a file of the site that must never be shared
  // (histories, records). Unset: none is.
  std::function<bool(const std::string& path)> internal;
};

// What an agent-session turn hands over.
struct SessionTurnRequest {
  std::string document;
  std::string root, document_url;  // left empty by the bus
  std::string session_handle, edit_id, tag, element_html, comment, quote;
  std::vector<std::string> context_refs;
};

// What a finished turn sends as "wire/done": keys "mode", "turnId",
// "target", "undoAvailable", "note" (left out when empty).
struct SessionTurnResult {
  std::string mode, turn_id, target;
  bool undo_available = false;
  std::string note;
};

// The agent-session part of the policy. With `offered` unset the policy
// has none: turns and undos answer "sessions_unavailable", lists the empty
// list.
struct AgentSessions {
  std::function<bool(const std::string& path)> offered;
  // The list record {"enabled","bound","sessions"} as JSON text.
  std::function<base::Result<std::string>(const base::Context&, const std::string& path)> list;
  std::function<base::Result<SessionTurnResult>(const base::Context&, const SessionTurnRequest&,
                                                const std::function<void(const std::string&)>& status)>
      run_turn;
  std::function<base::Status(const base::Context&, const std::string& path, const std::string& turn_id)> undo;
};

// What a site without agent session hooks answers: the empty list, and
// turns and undos fail with kNoAgentSessions.
inline constexpr std::string_view kNoAgentSessions = "this host runs no agent sessions";
inline constexpr std::string_view kNoSessionsList = R"({"bound":null,"enabled":false,"sessions":[]})";

struct Policy {
  // Whether AI editing is offered on this site. Unset: no.
  std::function<bool()> ai_edit_offered;
  // A page asked for a helper that no longer exists. Unset: nothing.
  std::function<void()> note_retired_helper;
  // Whether the program keeps the live-sync relay off for a document.
  // Unset: no.
  std::function<bool(const std::string& path)> relay_blocked_document;
  // Whether the document is an installed HTML file app (the relay is then
  // always off). Unset: the question is not asked.
  std::function<bool(const std::string& path)> app_installed;
  // Whether page bytes carry AI tooling. Unset: they never do.
  std::function<bool(std::string_view html)> html_carries_ai;

  // AI editing of a document: (allowed now, may be asked for). Unset:
  // neither.
  std::function<std::pair<bool, bool>(const std::string& path)> ai_edit_for;
  // Asks the person to allow AI editing of this version. Unset: nothing.
  std::function<void(const std::string& path)> ask_ai_edit;
  // The default engine and the custom commands. Unset: none.
  std::function<std::pair<std::string, std::map<std::string, std::vector<std::string>>>()> ai_edit_engines;
  // Model and effort per engine. Unset: none.
  std::function<std::map<std::string, std::string>()> ai_edit_models;
  std::function<std::map<std::string, std::string>()> ai_edit_efforts;
  // Whether an edit may attach other files of the document's folder. Unset: no.
  std::function<bool(const std::string& path)> ai_edit_files;
  // Records an accepted edit (path, element markup, tag, new markup) so the
  // saved result keeps the document's trust. Unset: nothing.
  std::function<void(const std::string&, const std::string&, const std::string&, const std::string&)>
      note_ai_edit_result;
  // A document was saved: its real path and the bytes now on disk. A
  // site's server calls it after each write of a page's document (the
  // program records the save). Unset: nothing.
  std::function<void(const std::string& path, std::string_view bytes)> note_document_saved;
  // The page-tool system prompt of the page runtime, none when the runtime
  // lacks its prompt files. Unset: none.
  std::function<std::optional<std::string>()> page_tool_prompt;
  AgentSessions sessions;
};

}  // namespace fernwick::wire
