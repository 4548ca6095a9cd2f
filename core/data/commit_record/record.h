// The sheet commit record of a page, decoded.
//
// A page's spreadsheet lives in one workbook element; beside its tabs it holds
// one commit record: a script element with the attribute sheet-commit whose
// body is one JSON object, e.g.
//   <script type="application/json" sheet-commit="">{"v":2,"doc":"d1",
//   "gen":"3.00000042","epoch":3,"commit":"c00000000007","parent":"c00000000006",
//   "through":0,"floor":-1,"seen":{"tab1":[4,3]}}</script>
// The record says which commit of the page's ordered live room the bytes
// hold. A page whose record can be read is an ordered page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::commitrecord {

// The document id of a record without a doc, the same placeholder the
// page-side sheet code uses.
inline constexpr std::string_view kDefaultDocID = "doc0123456789abc";

// One line of the seen ledger. In JSON the ledger is an object from client id
// to [n, at].
struct Entry {
  std::string Client;  // the client id, the ledger's key
  int64_t N = 0;       // the highest change number taken from the client
  int64_t At = 0;      // the epoch at which it was last taken
  bool operator==(const Entry&) const = default;
};

// A decoded commit record.
struct Record {
  std::optional<std::string> Doc;     // "doc": the document id
  std::string Gen;                    // "gen": epoch, ".", nonce of 8+ digits
  int64_t Epoch = 0;                  // "epoch"; 0 when absent
  std::string Commit;                 // "commit"; never empty once decoded
  std::optional<std::string> Parent;  // "parent": the commit this one follows
  int64_t Through = 0;                // "through"; 0 when absent
  int64_t Floor = -1;                 // "floor": highest epoch trimmed away; -1 when absent
  std::vector<Entry> Seen;            // "seen", in script key order

  // The Doc text, or kDefaultDocID when there is none.
  std::string_view DocID() const { return Doc ? std::string_view(*Doc) : kDefaultDocID; }
};

}  // namespace fernwick::commitrecord
