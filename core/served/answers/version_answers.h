// The answers and path pieces shared by the version, restore and data-loss
// routes of a served folder's front.
//
// A version route refuses with {"ok":false,"error","msg","msgType":"error"}
// and "Cache-Control: no-store", plus a "code" for 403 "forbidden", 404
// "not-found", 413 "too-large", 415 "unsupported-type" and 422
// "invalid-document".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/served/answers/answers.h"
#include "core/served/answers/save_request.h"
#include "core/served/answers/version_history.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::servedfront {

inline constexpr std::string_view kNotHTMLDocument = "not an HTML document";
inline constexpr std::string_view kInvalidVersionName = "invalid version name";
inline constexpr std::string_view kDocumentNotFound = "document not found";

// An ordered object as JSON with status; fails only when it cannot be encoded.
base::Status VersionJSON(http::ResponseWriter& w, const http::Request& r, int status, const OrderedObject& o);
// The "versions" list of the listing route: per entry name, time, seq and
// size, then kind "recovered" for a recovered copy, then pinned, label and
// detail for a pinned version.
json::Value VersionListJSON(const std::vector<VersionHistoryEntry>& entries);
// The version routes' refusal (see the file comment).
base::Status VersionErrorAnswer(http::ResponseWriter& w, const http::Request& r, int status,
                                std::string_view message);
// Whether a path ends in ".html" or ".fernwick" (any letter case) with at
// least one character before.
bool PagePath(std::string_view path);
// A document path and a listing name split at the last "/": the document a
// page path, the name not empty; none otherwise.
struct DocumentAndName {
  std::string doc;
  std::string name;
};
std::optional<DocumentAndName> SplitDocumentAndName(std::string_view rest);
// The page address a request names: "Document-URL", else "Page-URL".
std::string PageAddressHeader(const http::Request& r);
// The real path of path (links resolved), or path itself when that fails.
std::string RealOr(const std::string& path);

}  // namespace fernwick::servedfront
