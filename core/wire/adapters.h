// What a site gives its helper bus: the Documents adapter (which document a
// request is about, who is asking, the file's watch and history) and the
// Policy of the program. Every member is a function value; an unset one
// answers as its comment says.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
};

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
};

}  // namespace fernwick::wire
