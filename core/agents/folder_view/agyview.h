// A copy of a folder for an outside agent to work in.
//
// Build copies the source tree into a new private folder, leaving out every
// entry whose name begins with a dot, re-creating symbolic links as links
// and cloning (or copying) regular files; other kinds of items are passed
// over. A source beyond kMaxFiles entries or kMaxBytes of file contents is
// refused before anything is copied, with kTooBig.
#pragma once

#include <cstdint>
#include <string>

#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::agyview {

inline constexpr size_t kMaxFiles = 20000;
inline constexpr uint64_t kMaxBytes = uint64_t{2} << 30;  // 2 GiB
// The code and text of the too-big refusal.
inline constexpr std::string_view kTooBigCode = "too_big";
inline constexpr std::string_view kTooBig = "agyview: the folder is too big to copy for agy";

// Creates dest (mode 0700) and copies source into it. The context's error
// when it ends first; a refusal of the file system keeps its errno's code
// (base::kPermission).
base::Status Build(const base::Context& ctx, const std::string& source, const std::string& dest);

}  // namespace fernwick::agyview
