// A1 cell names: one to three capital letters and a row number of 1 to 7
// digits without a leading zero ("B2", "XFD9999999").
//
// The letters are a bijective base-26 number (A = 1, Z = 26, AA = 27,
// XFD = 16384). Used by range reading and by the chart-box check of rules.
#pragma once

#include <cstdint>
#include <string_view>

namespace fernwick::gridcodec {

// The last column a cell name may reach (the letters "XFD").
inline constexpr int64_t kMaxColumn = 16384;

// Reads a whole cell name into its 1-based column and row numbers; false when
// text is not exactly a cell name. The column is not checked against kMaxColumn.
bool ParseA1(std::string_view text, int64_t* col, int64_t* row);

}  // namespace fernwick::gridcodec
