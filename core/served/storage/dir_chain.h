// The real-directory chain rule of the bookkeeping folder.
//
// A write, read, rename or removal inside a served folder's bookkeeping
// folder (.corvanta) never follows a symbolic link out: every existing
// folder on the way from the served folder's real path to the target must be
// a real folder. The texts of the two refusals reach callers unchanged, and
// each refusal of a link or file in the way is noted for its folder
// (chain_refusals.h), so a protection turned off is told, never silent.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::served {

// The bookkeeping folder's name at the top of a served folder.
inline constexpr std::string_view kBookkeeping = ".corvanta";

// Code of a refusal of the chain rule.
inline constexpr std::string_view kChainRefused = "chain_refused";
inline constexpr std::string_view kChainEscapes = "Path chain escapes the served folder: ";

// The served folder's path with every symbolic link resolved, absolute.
base::Result<std::string> CanonicalizeBase(const std::string& base);
// path (under base as given) re-rooted onto the canonical base.
base::Result<std::string> RebaseOntoCanonical(const std::string& canonical, const std::string& base,
                                              const std::string& path);
// Passes when every existing prefix of target below root is a real folder
// (target too, when it exists) and target lies strictly inside root or is
// root itself; otherwise "Path chain escapes the served folder: <target>" or
// "Refusing filesystem op: '<prefix>' is a symlink or not a directory".
base::Status AssertRealDirChain(const std::string& root, const std::string& target);
// CanonicalizeBase, RebaseOntoCanonical of target, AssertRealDirChain.
base::Status AssertVersionsChain(const std::string& base, const std::string& target);
// The same three steps for a file: the chain of its folder, and the file
// itself must not be a symbolic link or a folder when it exists.
base::Status AssertFileChain(const std::string& base, const std::string& file);

}  // namespace fernwick::served
