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
// Creates and removes ".fernwick-write-check-<random>" beside the installed
// program; "the install folder is not writable: <reason>" (code
// kNotWritable) when it cannot.
base::Status CheckWritable(const std::string& install_path);

}  // namespace fernwick::update
