// The sheet codec, registered as "sheet": reads the spreadsheets a page keeps
// as sheet sections under a container element.
//
// A sheet section is a direct counted child of the container that is a
// `section` with `item` and without `template` or `cms-template`; its name is
// the text of its first direct `h2` whose first `bind` is "name", its grid
// the first direct `table grid`. A grid whose source bytes the read's Region
// function gives is scanned strictly; otherwise it is modelled from the tree.
// The read answers, by the query: the digest view (ignores the query), the
// sheet index (shape=index), a range (range, sheet, render), one sheet
// (sheet) or every sheet. Refusals carry the query refusal's code and
// message. Whole-value writes are always refused: sheets change by patches.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/data/rules/codec.h"
#include "core/data/values/value.h"
#include "core/data/sheets/range.h"
#include "core/data/sheets/sheet.h"
#include "lib/base/error.h"
#include "lib/html/dom.h"

namespace fernwick::dataapi {

// The name the sheet codec is registered under.
inline constexpr std::string_view kSheetCodecName = "sheet";
// The refusal of a whole-sheet write.
inline constexpr std::string_view kSheetWriteUnavailable = "sheet-write-unavailable";

// One sheet section of a page.
struct SheetTab {
  std::string id;                  // data-id, "" when none
  std::string name;                // text of the name heading, "" when none
  html::Node* section = nullptr;   // the section element
  html::Node* table = nullptr;     // its grid table, or nullptr
  gridcodec::Sheet sheet;          // filled by the reader
};

class SheetCodec : public Codec {
 public:
  base::Result<Value> Read(Document& doc, html::Node* element, const CodecContext& ctx) const override;
  base::Status Write(Document& doc, html::Node* element, const Value& value, const CodecContext& ctx) const override;
};

// The shared built-in sheet codec.
std::shared_ptr<const Codec> BuiltinSheetCodec();
// The default registry: "sheet" and the built-in sheet codec.
const Codecs& DefaultCodecs();

// The sheet sections directly under the container (sheets not yet read).
std::vector<SheetTab> SheetTabNodes(const html::Node* container);
// The first direct counted child of element that passes test, or nullptr.
html::Node* FirstChildElement(const html::Node* element, const std::function<bool(const html::Node*)>& test);
// The tab a request names (by name first, then by id; only texts match), or
// the first tab when nothing was requested.
gridcodec::Refusable<const SheetTab*> PickTab(const std::vector<SheetTab>& tabs, const Value& requested, bool given);
// One tab's whole value: {"id","name","cols","rows"[,"stale"]}.
base::Result<Value> TabValue(const SheetTab& tab);

}  // namespace fernwick::dataapi
