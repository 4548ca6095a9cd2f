// The arguments of file methods, checked before anything is asked or sent.
//
// Full access ("readText", "readBytes", "writeText", "writeBytes", "list",
// "stat", "mkdir", "remove" with an absolute path of at most 4,096 bytes
// without NUL, cleaned) becomes one full-disk worker operation that denies
// the configuration folder. The files power names a handle and a path
// relative to it. Writes carry at most 16 MiB ("too_large"); anything that
// does not decode is "invalid".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/worker/protocol.h"

namespace fernwick::appfiles {

inline constexpr size_t kMaxPathBytes = 4096;
inline constexpr size_t kMaxWriteBytes = 16777216;

// The worker call of a file method ("read", "write", "list", "stat",
// "mkdir", "remove"), or "" for any other method.
std::string_view WorkerCall(std::string_view method);

// A checked full-access file operation; code is "" on success, else
// "invalid" or "too_large".
struct FileCheck {
  appworker::FSOp op;
  std::string code;
};
FileCheck CheckFile(std::string_view method, std::string_view raw, const std::string& config);

// The arguments of a files-power file operation: the handle, the path below
// it and the data of a write (for "writeBytes" decoded from base64).
struct FileArgs {
  std::string handle;
  std::string path;
  std::string data;
  std::string code;       // "" when they decode, else "invalid"
  std::string data_code;  // the data's: "", "invalid" (bad base64) or "too_large"
};
FileArgs DecodeFileArgs(std::string_view method, std::string_view raw);

// The arguments of a chooser ("chooseFolder", "chooseFile", "saveFile"),
// which may be absent: title (at most 200 bytes), extensions (at most 32),
// keep, suggestedName (at most 255 bytes). ok false: "invalid".
struct ChooserArgs {
  bool ok = false;
  bool keep = false;
};
ChooserArgs DecodeChooserArgs(std::string_view raw);

}  // namespace fernwick::appfiles
