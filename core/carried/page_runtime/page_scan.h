// Byte-exact scanning and editing of pages for runtime projection.
//
// Scan reads a page with the HTML tokenizer (raw-text rules, so markup inside
// a script's text is not markup) and finds the runtime candidates (a script's
// src; a link's href when its first rel holds "stylesheet", "preload" or
// "modulepreload"), the runtime-map blocks (script id="wisp-runtime-map"
// up to its end tag) and the ready scripts (script id="wisp-runtime-ready"). Each candidate records the exact bytes of its value in
// the page, so an edit changes only those bytes. Respelled writes a new value
// so that the bytes of the old value's unchanged ending (quotes, character
// references in a query) stay as they were.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::wispruntime {

// The id that marks a runtime-map block.
inline constexpr std::string_view kMapID = "wisp-runtime-map";
// The id that marks the inline script serving puts before a deferred runtime
// (it makes window.wisp.ready while the runtime is still loading).
inline constexpr std::string_view kReadyID = "wisp-runtime-ready";

// How the browser fetches a candidate's address.
enum class FetchKind {
  kOther,          // a link, or a script the browser fetches some other way (or not at all)
  kClassicScript,  // a classic script without crossorigin or nomodule
  kModuleScript,   // a module script without crossorigin
};

// One runtime address found in a page.
struct Candidate {
  std::string value;     // the attribute value, character references decoded
  std::string raw;       // the value's bytes as written (without quotes)
  size_t begin = 0;      // byte range of raw in the page
  size_t end = 0;
  size_t tag_begin = 0;  // where the candidate's tag begins
  char quote = 0;        // '"', '\'' or 0 (unquoted)
  FetchKind fetch = FetchKind::kOther;
  size_t after = 0;         // just past the value (and its closing quote)
  bool script = false;      // the candidate is a script's src
  bool scheduled = false;   // the script has async, defer or blocking of its own
};

// One runtime-map block, as byte offsets in the page.
struct DescriptorSpan {
  size_t start_tag_begin = 0;
  size_t start_tag_end = 0;
  size_t end_tag_begin = 0;
  size_t end_tag_end = 0;
};

struct ScanResult {
  std::vector<Candidate> candidates;   // page order
  std::vector<DescriptorSpan> blocks;  // page order
  std::vector<DescriptorSpan> stubs;   // the kReadyID scripts, page order
  bool policy_meta = false;            // a meta element sets a Content-Security-Policy
};

// The candidates and runtime-map blocks of a page.
ScanResult Scan(std::string_view page);

// One edit: bytes [begin, end) of the text replaced by text.
struct Splice {
  size_t begin = 0;
  size_t end = 0;
  std::string text;
};

// text with the edits applied, highest start first (equal starts keep their
// order). An edit that overlaps one already applied is dropped, so a faulty
// edit list can never scramble the bytes around it.
std::string ApplySplices(std::string_view text, std::vector<Splice> splices);

// text escaped as an attribute value under quote ('"', '\'' or 0); unquoted
// text that needs quotes comes back wrapped in double quotes.
std::string AttributeText(std::string_view text, char quote);

// The bytes to put in place of raw (which spelled value) so that it spells
// replacement, keeping raw's own bytes for the ending the two values share.
std::string Respelled(std::string_view raw, std::string_view value, std::string_view replacement, char quote);

}  // namespace fernwick::wispruntime
