// The answers of the save road and the other page routes of a site.
//
// Every answer is one JSON object followed by a line feed, members in
// ascending byte order, "<", ">" and "&" escaped (see answers.h for the
// plain error answer). The entity tag of a document travels without quotes.
#pragma once

#include <string>
#include <string_view>

#include "core/history/admission/floor.h"
#include "core/history/admission/write_admission.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::server {

// The message of the moved-or-deleted answer.
inline constexpr std::string_view kMovedOrDeletedMessage =
    "This file has been moved or deleted. Please refresh the page.";
// The message of the old block-editor format refusal.
inline constexpr std::string_view kOldFormatMessage =
    "This document now uses the new Block editor format, so this change was not saved. Copy any text you need "
    "from this tab, then reload.";

// Every value of the header joined with ", ", and whether it was present (a
// header present with an empty value gives "" and true).
std::pair<std::string, bool> ListHeader(const http::Request& r, std::string_view name);
// True when an If-Match value names exactly one entity tag: trimmed, it is
// not empty, not "*" and holds no ",".
bool OneTagCondition(std::string_view if_match);
// True when the media type before any ";", trimmed and lower-cased, is
// "application/json" or ends in "+json".
bool IsJSONContentType(std::string_view content_type);

// The page error answer: "code", "msg", "msgType" "error", "ok" false.
void WritePageError(http::ResponseWriter& w, int status, std::string_view code, std::string_view message);
// The conflict answer (412): the document changed since the page loaded it.
// attribution ("changedBy") and save_id ("saveId") are left out when empty.
void WriteConflictRefusal(http::ResponseWriter& w, std::string_view name, std::string_view etag,
                          std::string_view attribution, std::string_view save_id);
// The format refusal (409, code and reason "blockeditor-format-upgrade-required").
void WriteFormatRefusal(http::ResponseWriter& w, const pageadmission::FormatRefusal& refusal);
// The old-format refusal (409, code and reason "blockeditor-old-format").
void WriteOldFormatRefusal(http::ResponseWriter& w);
// The moved-or-deleted answer (409, no "ok" member).
void WriteMovedOrDeletedRefusal(http::ResponseWriter& w);

// The status, code and reason of a write-admission refusal.
struct AdmissionFields {
  int status = 500;
  std::string code;
  std::string reason;
};
AdmissionFields PageAdmissionFields(const pageadmission::WriteRefusal& refusal);
// The admission answer: the error answer with the refusal's fields; a
// refusal that maps to 500 is answered "page write failed".
void WritePageAdmissionError(http::ResponseWriter& w, const pageadmission::WriteRefusal& refusal);
// The text of an admission refusal.
std::string AdmissionMessage(const pageadmission::WriteRefusal& refusal);

// The page-state refusal (400): "code" "invalid-blockeditor-state", "error" "invalid page state".
void WriteInvalidPageState(http::ResponseWriter& w);
// The page-state error answer: "code", "error" "page state unavailable", and
// "etag" (also as the ETag header) when etag is not empty.
void WritePageStateError(http::ResponseWriter& w, int status, std::string_view code, std::string_view etag);

// Sets "Content-Type" "application/json" and "Cache-Control" "no-store".
void NoStoreJSON(http::ResponseWriter& w);

}  // namespace fernwick::server
