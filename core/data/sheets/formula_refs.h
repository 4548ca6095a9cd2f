// Formula references bound to row, column and sheet ids, and printed back.
//
// A Frame is the layout of a page's sheets (ids, names, row and column ids in
// order). Binding ties each reference of a formula to the ids of the rows and
// columns at its ends; printing writes them at their positions in a frame
// (possibly a later one), "#REF!" where they no longer exist, ranges
// shrinking to their surviving rows or columns. Standard binds and prints
// against one frame: the canonical spelling of a formula (upper-case
// columns, names and booleans, sheet names as the sheet bears them, quoted
// only where needed, range corners in ascending order).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/data/sheets/formula.h"
#include "lib/base/error.h"

namespace fernwick::gridcodec {

// One sheet handed to NewFrame.
struct FrameSheet {
  std::string ID;
  std::string Name;
  std::vector<std::string> Rows;  // row ids in row order
  std::vector<std::string> Cols;  // column ids in column order
};

// One sheet of a frame, with position tables.
struct FrameTab {
  std::string id, name;
  std::vector<std::string> rows, cols;
  std::unordered_map<std::string, size_t> rowAt, colAt;
};

// A read-only layout of the sheets of one page.
struct Frame {
  std::vector<FrameTab> order;
  std::unordered_map<std::string, size_t> at;  // id -> index in order
  // The sheet with the id, or nullptr.
  const FrameTab* ByID(std::string_view id) const;
  // The first sheet whose name matches, letter case ignored, or nullptr.
  const FrameTab* ByName(std::string_view name) const;
};

// One end of a reference on one axis.
struct IdAt {
  bool open = false;  // no coordinate on this axis
  bool set = false;   // named an existing row/column when bound
  std::string id;
};

// One reference after binding.
struct BoundRef {
  bool unbound = false;  // its sheet was not found
  std::string name;      // the sheet name written (for an unbound one)
  std::string s;         // the sheet id
  bool cell = false;
  IdAt r0, c0, r1, c1;
};

// A bound formula.
struct Bound {
  std::string f;  // with its "="
  std::u16string units;  // the units after "="
  Parsed parsed;
  std::vector<BoundRef> refs;
};

// A frame of the sheets; a repeated id replaces the earlier sheet in place.
Frame NewFrame(const std::vector<FrameSheet>& sheets);

// Binds formula f (with "=") written on sheet `sheet`; none when unreadable;
// fails only with the nesting error.
base::Result<std::optional<Bound>> Bind(std::string_view f, std::string_view sheet, const Frame& frame);

// The formula printed against `after`, ranges followed from `before`.
std::string Print(const Bound& b, std::string_view sheet, const Frame& before, const Frame& after);

// The canonical spelling of formula f written on sheet `sheet`; texts that
// are not readable formulas come back unchanged; fails only with the nesting
// error.
base::Result<std::string> Standard(std::string_view f, std::string_view sheet, const Frame& frame);

// Zero-based index of column letters (A = 0, AA = 26); -1 past 12 letters.
int64_t ColIndex(std::string_view letters);
// The letters of the column at zero-based index n.
std::string ColName(int64_t n);
// A sheet name as a reference prefix writes it (bare or quoted).
std::string QuoteName(std::string_view name);

}  // namespace fernwick::gridcodec
