// The records of the trust folder and their one-line JSON form.
//
// Each record is one compact JSON object, keys in the order of the fields
// below; flags are left out when false and lists and texts where noted. A
// record that does not parse counts as absent wherever it is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/base/error.h"
#include "lib/base/time_format.h"

namespace fernwick::tier {

// A trusted code identity ("code/<hash>") and the developer marker.
struct CodeRecord {
  std::string how;
  int64_t at = 0;
};

// The document at path is the person's own ("mine/<path key>").
struct MineRecord {
  std::string path;
  std::string how;
  bool marked = false;              // made the person's own while carrying a download mark
  std::vector<std::string> codes;   // code sets trusted through this path; left out when empty
  int64_t at = 0;
  bool operator==(const MineRecord&) const = default;
};

// The first sight of the document at path ("seen/<path key>").
struct SeenRecord {
  std::string path;
  bool downloaded = false;
  bool developer = false;
  bool broken_signature = false;  // key "brokenSignature"
  int64_t at = 0;
  bool operator==(const SeenRecord&) const = default;
};

// The person's last answer for the document at path ("answer/<path key>").
struct AnswerRecord {
  std::string path;
  std::string display;  // the path as the person knows it; left out when empty
  std::string code;     // the code set allowed; left out when empty
  bool denied = false;
  int64_t at = 0;
  bool operator==(const AnswerRecord&) const = default;
};

// "upgrade.json": when the store was first made and the folders whose
// documents then counted as the person's own.
struct Upgrade {
  base::SysTime at;
  std::vector<std::string> folders;
};

std::string EncodeCode(const CodeRecord& r);
std::string EncodeMine(const MineRecord& r);
std::string EncodeSeen(const SeenRecord& r);
std::string EncodeAnswer(const AnswerRecord& r);
std::string EncodeUpgrade(const Upgrade& r);

base::Result<MineRecord> DecodeMine(std::string_view text);
base::Result<SeenRecord> DecodeSeen(std::string_view text);
base::Result<AnswerRecord> DecodeAnswer(std::string_view text);
base::Result<Upgrade> DecodeUpgrade(std::string_view text);

}  // namespace fernwick::tier
