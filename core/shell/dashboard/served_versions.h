// The versions of one document of a serving served folder, for the
// dashboard's served-document page: GET "versions" (pages of 50, with the
// entity tag of the current text), "version" (one version's text), "current"
// (the current text), and POST "restore" against the tag the person saw.
// They sit under the folder's routes ("/api/app/folders/<id>/<verb>?path=
// <relative path>[&name=<version>][&before=<cursor>]"); the versions live
// in the folder's own history, and a restore is written through the
// folder's commit host. Texts always go out as text, never as a page.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shell/dashboard/folder_record.h"
#include "lib/base/error.h"
#include "lib/http/handler.h"
#include "lib/json/value.h"

namespace fernwick::dashboard {

// A served document's current bytes and their entity tag.
struct ServedText {
  std::string bytes;
  std::string etag;
};

// Why a served restore wrote nothing.
enum class RestoreRefused { kMissing, kStale, kOther };

struct ServedVersionHooks {
  // At most limit history items (JSON objects with their "id") of rel in
  // the folder, older than the cursor.
  std::function<base::Result<std::vector<json::Value>>(const FolderRecord& f, const std::string& rel,
                                                       const std::string& before, int limit)>
      history;
  std::function<base::Result<ServedText>(const FolderRecord& f, const std::string& rel)> current;
  std::function<base::Result<std::string>(const FolderRecord& f, const std::string& rel, const std::string& name)>
      read;
  // Writes the version back over the bytes whose tag is etag; the new tag.
  std::function<std::expected<std::string, RestoreRefused>(const FolderRecord& f, const std::string& rel,
                                                           const std::string& name, const std::string& etag)>
      restore;
};

// Whether verb is one of these routes.
bool IsServedVersionVerb(std::string_view verb);
// Answers verb for the folder f (already found); rel is the query's path.
void ServeServedVersions(const ServedVersionHooks& h, const FolderRecord& f, std::string_view verb,
                         http::ResponseWriter& w, http::Request& r);

}  // namespace fernwick::dashboard
