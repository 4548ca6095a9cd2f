// Live page value tags of block-editor pages and the page kinds they make.
//
// A live tag is a script element (outside template and noscript) without src,
// whose merge attribute names it (1 to 64 of [A-Za-z0-9_.:-]), whose wisp
// attribute lists the word "live" and whose type is application/json or ends
// in +json. Block-editor tags are named blockeditor or blockeditor.N; the
// older page format names them page or page.N.
//
// Page kinds: "none" (no block-editor tags), "yjs" (one tag "blockeditor"
// holding a complete Yjs page value), "hybrid" (every tag holds
// {"blocks":{...},"deleted":null|{...}}), "other", and "invalid" with a fault:
// "duplicate-tag", "ephemeral-tag", "invalid-json" or "invalid-yjs".
// Pages that do not mention "merge" (any letter case) have no live tags.
// This file says what a live tag is and what its values make of a page; the
// tags are found by one tokenizer pass (page_inspection.h).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/values/value.h"

namespace html {
struct Token;
}  // namespace html

namespace fernwick::pageadmission {

// Page kinds as written in answers and logs.
enum class PageKind { kNone, kYjs, kHybrid, kOther, kInvalid };
// "none", "yjs", "hybrid", "other" or "invalid".
std::string_view PageKindName(PageKind k);

// Faults of an "invalid" page.
inline constexpr std::string_view kFaultDuplicateTag = "duplicate-tag";
inline constexpr std::string_view kFaultEphemeralTag = "ephemeral-tag";
inline constexpr std::string_view kFaultInvalidJSON = "invalid-json";
inline constexpr std::string_view kFaultInvalidYjs = "invalid-yjs";

// Which tag names a search is after.
enum class TagNames {
  kBlockEditor,  // ^blockeditor(\.[0-9]+)?$
  kOldPage,      // ^page(\.[0-9]+)?$
};

// One live tag as found in the page.
struct RawTag {
  std::string name;        // its merge attribute
  std::string text;        // the text of its direct text children
  bool ephemeral = false;  // its wisp attribute lists "ephemeral"
};

// One live tag with its value.
struct Tag {
  std::string name;
  dataapi::Value value;
};

// What Inspect found.
struct Inspection {
  PageKind kind = PageKind::kNone;
  std::string fault;      // only with kInvalid
  std::vector<Tag> tags;  // empty for kNone and the first three faults
};

// True when name is a block-editor tag name (blockeditor, blockeditor.N).
bool BlockEditorTagName(std::string_view name);
// The live tag that a script start tag makes when its merge attribute is one
// of names (the first of repeated attributes counting); its text is left
// empty for the caller to fill. False when the tag makes none.
bool LiveTagOf(const html::Token& t, TagNames names, RawTag* out);
// Whether a script start tag's attributes (last value of each name) make it
// the page tag: merge "blockeditor", no src, a JSON type and "live" in wisp.
bool PageScript(const std::map<std::string, std::string>& attrs);
// The kind, fault and tags of the block-editor live tags found in a page.
Inspection InspectTags(std::vector<RawTag> raw);
// Whether one of the block-editor tags (ephemeral and repeated ones
// included) holds an object whose "v" is the number 1 and whose "y" is an
// object.
bool ClaimsYPageTags(const std::vector<RawTag>& tags);
// Whether one of the older format's tags holds an object with "v" or "y".
bool OldBlockeditorFormatTags(const std::vector<RawTag>& tags);
// Whether v is {"blocks": object, optional "deleted": null or object}.
bool HybridValue(const dataapi::Value& v);
// Whether v is a Yjs page value; complete also asks that every split entry
// of "y" has all its chunks.
bool YPageValue(const dataapi::Value& v, bool complete);

}  // namespace fernwick::pageadmission
