// The move receipt local-import.json in the configuration folder: how far
// the move of each Corvanta Local folder got, so a rerun resumes.
//   {"v": 1, "source": "<Corvanta Local's user data>",
//    "roots": [{"localRootId": "r1", "path": "...", "folderId": "<16 hex>",
//               "sessionId": "", "localPort": 4001, "state": "done", "skip": "..."}]}
// "state" is "started", "skipped" or "done"; "skip" is left out when empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::localimport {

inline constexpr std::string_view kStarted = "started";
inline constexpr std::string_view kSkipped = "skipped";
inline constexpr std::string_view kDone = "done";

struct ReceiptRoot {
  std::string local_root_id;
  std::string path;
  std::string folder_id;
  std::string session_id;
  int64_t local_port = 0;
  std::string state;
  std::string skip;
  bool operator==(const ReceiptRoot&) const = default;
};

struct Receipt {
  int64_t v = 1;
  std::string source;
  std::vector<ReceiptRoot> roots;

  // The entry of a Corvanta Local root, or nullptr.
  const ReceiptRoot* Root(std::string_view local_root_id) const;
  // Replaces the entry with e's localRootId whole, else appends e.
  void Put(const ReceiptRoot& e);
  // The receipt as written: two-space indentation.
  std::string Text() const;
  // Writes it through the durable write.
  base::Status Save(const std::string& path) const;
};

// The receipt at path; a new one (v 1, source, no roots) when there is no
// file; "local-import.json: <parser message>" when it does not parse.
base::Result<Receipt> LoadReceipt(const std::string& path, std::string_view source);

}  // namespace fernwick::localimport
