// The plan that makes a page's outside scripts stay as they are: for each
// script the page loads unpinned, in order, one of
//   "pin"    its server lets other origins read it: the tag keeps its
//            address and gains an integrity token of the bytes fetched now;
//   "copy"   the bytes (fetched, or read from the file beside the page) go
//            into the page as an inline script;
//   "cannot" and why: "too-many" (only 20 are planned), "markup" (no
//            script start tag carries that src, or it is no address),
//            "too-large" (over 5 MiB), "unreadable" (the fetch or read
//            failed, the file is outside the page's folder, or the bytes
//            are not UTF-8), "http" (another scheme, or a host without
//            one), "root-relative" (a path from the site's root),
//            "deferred" (a copy of an async, deferred or module script,
//            which an inline script cannot be).
// A plan is made by fetching and reading only; nothing is written.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/program/script_fixes/fetch.h"
#include "core/shared/app_records/records.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::scriptfix {

inline constexpr size_t kMaxPlanned = 20;
inline constexpr std::string_view kCannotFix = "scriptfix: the scripts cannot be fixed as planned";

// One script of a plan: what the person is shown, the integrity token of a
// "pin" and the bytes of a "copy".
struct Planned {
  pageapps::ScriptFix fix;
  std::string integrity;
  std::string bytes;
};
using Plan = std::vector<Planned>;

// What a plan needs to know of the first script start tag with a src.
struct TagInfo {
  bool module = false;    // its type, trimmed, is "module" in any case
  bool deferred = false;  // it has async or defer
};

// The page's script start tags (self-closing ones not counted) by their
// exact src value, the first of each value kept.
std::map<std::string, TagInfo, std::less<>> ScriptTags(std::string_view page);

// "sha384-" and the base64 of the bytes' SHA-384.
std::string SriOf(std::string_view bytes);

// The bytes of the file rel beside the document (below its folder, never
// through a link leading out of it). Errors: kCannotFix for a name that
// leaves the folder, kTooLarge over 5 MiB, or the read's.
base::Result<std::string> ReadBeside(const std::string& document_path, const std::string& rel);

// How a plan fetches an https script (FetchScript when empty).
using Fetcher = std::function<base::Result<Fetched>(const base::Context&, std::string_view address,
                                                    const std::string& origin)>;

// The plan for scripts (the src values as the page wrote them) of page,
// whose file is document_path ("" for a page that has none yet: relative
// scripts are then unreadable) and whose origin is sent with each fetch.
Plan PlanScriptFixes(const base::Context& ctx, std::string_view page, const std::vector<std::string>& scripts,
                     const std::string& document_path, const std::string& origin, const Fetcher& fetch = {});

// Whether the plan may be carried out: at least one script, none "cannot".
bool Fixable(const Plan& plan);

// The ScriptFix entries of a plan, as a question carries them.
std::vector<pageapps::ScriptFix> FixesOf(const Plan& plan);

}  // namespace fernwick::scriptfix
