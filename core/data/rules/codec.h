// Codecs: routines that read (and write) one top-level key of a page's data
// from an element instead of plain selector rules.
//
// A codec rule is a text rule whose name part (after its last top-level "@")
// is "codec(name)", name matching [a-z][a-z0-9-]*; its selector part may be
// empty (the context itself). Codec rules need rules version "2", must be
// the value of a top-level key and cannot carry the all-matches mark "[*]".
// The registry of each call maps names to codecs; the sheet codec is
// registered as "sheet".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/data/rules/document.h"
#include "core/data/values/value.h"
#include "lib/base/error.h"
#include "lib/html/dom.h"

namespace fernwick::dataapi {

// The source bytes a spreadsheet table had before it was cut out of the page
// (Region of a read); found false for other elements.
using RegionFunc = std::function<bool(const html::Node* element, std::string* bytes)>;

// What a read hands to a codec.
struct CodecContext {
  Value query;         // sheet query parameters when an Object, else no query
  std::string view;    // "digest" asks for row digests
  RegionFunc region;   // may be empty
};

// A codec: reads a key's value from an element and writes one back.
class Codec {
 public:
  virtual ~Codec() = default;
  // The key's value read from the element.
  virtual base::Result<Value> Read(Document& doc, html::Node* element, const CodecContext& ctx) const = 0;
  // Puts the value back into the element.
  virtual base::Status Write(Document& doc, html::Node* element, const Value& value, const CodecContext& ctx) const = 0;
};

// Codecs by name for one call.
using Codecs = std::map<std::string, std::shared_ptr<const Codec>, std::less<>>;

// A recognised codec rule.
struct CodecRule {
  bool is_codec = false;
  std::string selector;  // may be empty
  std::string name;
};

// Recognises a codec rule; a codec rule ending in "[*]" fails with
// RulesParseError "A @codec(name) rule cannot use [*].".
base::Result<CodecRule> CodecOf(std::string_view rule);

// Checks the codec rules of rules (to depth 20) for the version ("" counts as
// "1") and the registry: RulesParseError for a wrong version or place,
// UnknownCodec for a name the registry lacks.
base::Status CheckCodecRules(const Value& rules, std::string_view version, const Codecs* codecs);

}  // namespace fernwick::dataapi
