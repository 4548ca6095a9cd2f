// The script start tags of outside-script projection (projection.h): which
// tags may be pointed at a local copy, and the tags written in their place.
//
// Three attributes mark a projected tag; the page runtime reads and strips
// the same ones: wisp-authored-url (the src the page wrote, references
// decoded), wisp-runtime-url (the local address put into src) and
// wisp-url-attr ("src"). Attribute values written here are escaped again:
// & ' < > and the double quote become &amp; &#39; &lt; &gt; &#34;; an
// attribute with an empty value is written bare, unless the next one's name
// begins with "=" (which would then be read as its value).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/html/tokenizer.h"

namespace fernwick::pageapps {

inline constexpr std::string_view kAuthoredURLAttr = "wisp-authored-url";
inline constexpr std::string_view kRuntimeURLAttr = "wisp-runtime-url";
inline constexpr std::string_view kURLAttrAttr = "wisp-url-attr";

// s with & ' < > " escaped as above.
std::string EscapeAttrValue(std::string_view s);

// Whether a script type names classic script: empty (after trimming,
// lower-casing and cutting at ";") or one of the fifteen JavaScript types.
bool ClassicJSMIME(std::string_view type);

// Whether address, trimmed, is an absolute https address with a host and
// no user information.
bool OutsideHTTPAddress(std::string_view address);

// Whether a script start tag may be pointed at a local copy: not marked
// already, no non-blank integrity, a classic type, an outside https src.
bool EligibleClassicOutsideScript(const html::Token& tag);

// The start tag tag becomes when its src is pointed at local, with the
// authored value and local kept in the marking attributes.
std::string RebuildScriptStartTag(const html::Token& tag, std::string_view local, std::string_view authored);

// The key of a local copy named by address ("/_/appscript/KEY.js", or any
// absolute address with that path), or nothing.
std::optional<std::string> ExtractAppScriptKey(std::string_view address);

// Whether a and b are equal or name the same local copy.
bool SameAppScriptRef(std::string_view a, std::string_view b);

// The start tag tag becomes with src set to new_src (left out when empty)
// and no marking attribute.
std::string WriteRestoredScriptTag(const html::Token& tag, std::string_view new_src);

// The restored form of a script start tag, or nothing when it stays: a
// marked tag gets its authored src back (or keeps a src the page pointed
// elsewhere); an unmarked one whose src names a valid copy in the cache of
// config_dir gets that copy's address.
std::optional<std::string> RestoreScriptStartTag(const html::Token& tag, std::string_view config_dir);

}  // namespace fernwick::pageapps
