// The dashboard's document routes under "/api/app/documents/<id>/": the
// saved versions of a recent single-file document in pages of 50, its
// current text, one version's text (always as text, never as a page), pin
// and unpin, a copy of a version beside the document, and restoring a
// version against the entity tag the person saw. A document inside a
// serving served folder keeps its versions in that folder and is refused
// here.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/error.h"
#include "lib/http/handler.h"
#include "lib/json/value.h"

namespace fernwick::dashboard {

inline constexpr int kVersionsPage = 50;

// Answers a page of versions: items as the history gave them (one past a
// page says another follows), the current text's tag (or null).
void WriteVersionsPage(http::ResponseWriter& w, std::vector<json::Value> items, json::Value etag);

// A recent document as one request sees it.
struct RecentDocument {
  std::string path;
  std::string key;   // its history key in the version store
  std::string data;  // its bytes as read at lookup
  bool present = false;
  bool served = false;  // inside a serving served folder
};

// How a restore or a copy went when the document has no writer.
struct NoWriter {};

struct DocumentHooks {
  // The recent document of id (the entry must have a path).
  std::function<std::optional<RecentDocument>(const std::string& id)> find;
  // At most limit history items (JSON objects with their "id") older than
  // the cursor.
  std::function<base::Result<std::vector<json::Value>>(const std::string& path, const std::string& before, int limit)>
      history;
  // Version store operations; null when there is no version store.
  std::function<base::Result<std::string>(const std::string& key, const std::string& path, const std::string& name)>
      read;
  std::function<base::Status(const std::string& key, const std::string& path, const std::string& name, bool pinned)>
      pin;
  // Whether the document has (or can be given) a site that writes it.
  std::function<bool(const std::string& path)> has_writer;
  // A version's bytes made into a new document for the document's site (no
  // page id, save token, entity tag or banner; runtime references in their
  // written form).
  std::function<std::string(const std::string& path, std::string bytes)> as_new_document;
  // Restores the version through the document's site; an error whose
  // restore status is 404 means the version is missing.
  std::function<base::Status(const std::string& path, const std::string& name)> restore;
  std::function<int(const base::Error&)> restore_status;
  // After a copy was written: carries the download mark over and records
  // the copy's source (each logs its own failure).
  std::function<void(const std::string& document, const std::string& copy)> copied;
};

// The refusal of a document's versions route: "not-restorable",
// "etag-required" or "stale", with its text and an empty field.
void RefuseDocument(http::ResponseWriter& w, int status, std::string_view code);
// A document's or a version's text: plain text, sandboxed, never sniffed
// or stored.
void WriteDocumentText(http::ResponseWriter& w, std::string_view bytes);

// Whether a name may be used for a copy: not empty, no leading ".", none of
// "/", "\" and ":", no control character, and ".html" or ".fernwick".
bool ValidCopyName(std::string_view name);

http::Handler DocumentRoutes(DocumentHooks hooks);

}  // namespace fernwick::dashboard
