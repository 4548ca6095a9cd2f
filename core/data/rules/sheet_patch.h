// Patching the sheets of a page: a body {"patch": [...], "operationId"?}
// of sheet operations becomes new page bytes.
//
// Operations: {sheet?, range, values} and {sheet?, append} go to the named
// sheet (by name, then id; the first sheet without "sheet") and run through
// the grid patcher on exactly that grid's bytes; {sheet, delete: true}
// removes the sheet's whole section. Other sheets whose grids hold formulas
// get " stale" in their table start tag. Formulas a patch writes are stored
// in their canonical spelling against the page's sheets (deleted ones left
// out). Every byte outside the patched grids, removed sections and inserted
// " stale" words is copied unchanged; a leading byte-order mark is kept. All
// or nothing: any refusal returns no bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/data/values/value.h"
#include "core/data/sheets/grid_patch.h"
#include "lib/base/error.h"

namespace fernwick::dataapi {

// The refusal of a sheet that the patcher cannot address in its bytes.
inline constexpr std::string_view kSheetNotCanonical = "sheet-not-canonical";
inline constexpr std::string_view kSheetNotCanonicalMessage =
    "This sheet was edited outside the sheet editor, so the API cannot patch it: open the sheet in the editor and "
    "save once.";

// The answer of PatchDocument.
struct PatchResult {
  std::string HTML;            // the new page bytes
  gridcodec::Changed Changed;  // cells and rows written, sheets deleted
  bool Stale = false;          // some sheet of the page is stale afterwards
};

// The rules a page's rules tag holds, found without parsing its grids when possible.
struct DocumentRulesResult {
  Value rules;
  std::string version;
  bool found = false;
};

// True when body is a patch body and the rules do not claim the key "patch".
bool IsPatchBody(const Value& body, const Value* rules);

// The page's rules tag for name ("" = "api"); found is false without one.
base::Result<DocumentRulesResult> DocumentRules(std::string_view page, std::string_view name);

// Applies the patch (a list of sheet operations) to the page; name "" is
// "api"; new_id makes appended row ids (random when empty).
base::Result<PatchResult> PatchDocument(std::string_view page, const Value& patch, std::string_view name,
                                        const std::function<std::string()>& new_id = {});

}  // namespace fernwick::dataapi
