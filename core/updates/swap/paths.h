// Where the staged and the previous program lie: beside the installed one,
// so that every rename of the swap stays on one volume.
//   staged:   "." + name + ".new"
//   previous: "." + name + ".prev"
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::update {

// The text of the error CheckWritable wraps (callers match it with Is).
inline constexpr std::string_view kNotWritable = "the install folder is not writable";

std::string StagedPathFor(const std::string& install_path);
std::string PreviousPathFor(const std::string& install_path);
// Whether a file can be made beside the installed program (an unnamed one,
// which nothing leaves behind; on a file system without them
// kWriteCheckPrefix + random digits, made and removed), and sweeps what a
// check killed halfway left; "the install folder is not writable: <reason>"
// (code kNotWritable) when it cannot.
inline constexpr std::string_view kWriteCheckPrefix = ".fernwick-write-check-";
base::Status CheckWritable(const std::string& install_path);

}  // namespace fernwick::update
