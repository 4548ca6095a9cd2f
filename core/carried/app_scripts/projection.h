// Outside scripts of a page pointed at their local copies for a browser or
// an app window, and put back before the page is written.
//
// ProjectOutsideScripts rewrites the classic https script tags outside SVG
// and MathML content whose address the resolver knows (script_tags.h tells
// which tags qualify and what they become); RestoreOutsideScripts gives
// every marked tag its authored src back, and an unmarked tag naming a
// valid copy that copy's address. Every other byte stays. Neither ever
// fails: a page that is not valid UTF-8, or one without the marker each
// looks for first ("<script" in any case; "/_/appscript/" or
// "wisp-authored-url"), or one where nothing was rewritten, comes back as
// the very string given, moved and not copied.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fernwick::pageapps {

// Given a trimmed script address, the local address to point its tag at,
// or nothing (or an empty text) to leave the tag alone.
using ScriptResolver = std::function<std::optional<std::string>(std::string_view address)>;

// page with its eligible outside script tags pointed at local copies.
std::string ProjectOutsideScripts(std::string page, const ScriptResolver& resolver);

// page with authored script addresses put back; config_dir names the cache
// unmarked copies are looked up in (empty: they stay). *restored, when
// given, hears whether a tag was rewritten.
std::string RestoreOutsideScripts(std::string page, std::string_view config_dir, bool* restored = nullptr);

// Whether RestoreOutsideScripts may change page: it holds "/_/appscript/"
// or "wisp-authored-url". False is certain.
bool MayHoldLocalScripts(std::string_view page);

}  // namespace fernwick::pageapps
