// Byte-level edits of the attributes of a page's <html> start tag.
//
// The core hands per-serve values to a page's own script as attributes of its
// <html> start tag, and strips them again before any bytes are stored, hashed
// or compared, so these edits must leave every other byte exactly as it was:
// StripToken(InjectToken(x, t)) == x for a page that carried none of the
// attributes, on LF and CRLF pages alike.
//
// Attributes are written as ` name="value"` right after "<html", in a fixed
// order, the value escaped with the five HTML escapes (& ' < > "). Existing
// attributes are found by walking the tag's attribute tokens: white space, a
// name (no white space, "=", "/" or ">"), and optionally "=" with a double-
// quoted, single-quoted or unquoted value; an attribute not preceded by white
// space is invisible. A token is removed together with the white space before
// it when its name equals a listed name under ASCII case folding. Entities in
// values are never decoded.
//
// A document without an <html> start tag (see markup_scan.h) is returned
// unchanged by every edit. Edits take the document by value and hand the same
// string back when they change nothing, so callers that move their bytes in
// pay no copy.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::htmlutil {

// Attribute names as they are written.
inline constexpr std::string_view kSaveTokenAttr = "savetoken";
inline constexpr std::string_view kFernwickTokenAttr = "fernwicktoken";
inline constexpr std::string_view kSiteVisibilityAttr = "sitevisibility";
inline constexpr std::string_view kDocumentEtagAttr = "documentetag";
inline constexpr std::string_view kAppIdAttr = "data-wisp-app";
inline constexpr std::string_view kDocumentIdAttr = "documentid";
inline constexpr std::string_view kFernwickIdAttr = "fernwickid";

// Go's html.EscapeString: "&", "'", "<", ">" and '"' as character references.
std::string EscapeValue(std::string_view v);
// True when the document has an <html> start tag with its closing ">".
bool HasHTMLTag(std::string_view doc);
// True when the <html> start tag is found and a closing </html> follows it
// outside comments, tags and raw text.
bool IsCompleteHTMLDocument(std::string_view doc);

// Sets "savetoken" and "fernwicktoken" to the token (an empty token is written
// as an empty value), first removing both.
std::string InjectToken(std::string doc, std::string_view token);
// Removes "savetoken", "fernwicktoken", "sitevisibility", "documentetag" and
// "data-wisp-app"; leaves the page id alone.
std::string StripToken(std::string doc);
// True when StripToken would change the document; only its <html> start tag
// is looked at (no copy of the document is made).
bool CarriesServedAttrs(std::string_view doc);
// Sets "documentetag" to the entity tag, first removing every copy.
std::string InjectDocumentETag(std::string doc, std::string_view etag);
// Removes every "documentetag".
std::string StripDocumentETag(std::string doc);
// Sets "data-wisp-app" to the app id, first removing every copy; an empty id
// leaves the document unchanged.
std::string InjectAppID(std::string doc, std::string_view app_id);
// Removes every "data-wisp-app".
std::string StripAppID(std::string doc);

// The page id: the value of the first "documentid=" in the start tag, else of
// the first "fernwickid=" ("=" with no white space around it; one pair of
// surrounding quotes removed, entities left as they are); empty when neither.
std::string ReadFernwickID(std::string_view doc);
// Removes "documentid" and "fernwickid", then sets "documentid" to the id.
std::string SetFernwickID(std::string doc, std::string_view id);
// Removes "documentid" and "fernwickid".
std::string StripFernwickID(std::string doc);

}  // namespace fernwick::htmlutil
