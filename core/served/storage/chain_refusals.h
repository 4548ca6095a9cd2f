// The bookkeeping paths of served folders that the chain rule refused.
//
// A refusal of the real-directory chain rule (dir_chain.h) turns a
// protection off for its folder: versions, guard records or page state
// cannot be kept there while a symbolic link or a file stands in the way.
// Each refusal is noted here by the folder's real path and the path that
// stood in the way; the first of each pair is told to the listener (the
// host logs it), so the person hears of it once rather than never, and the
// program lists the folders concerned among the things that need the
// person. At most kMaxChainRefusals pairs are kept in all; the oldest goes
// first.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace fernwick::served {

inline constexpr size_t kMaxChainRefusals = 256;

struct ChainRefusal {
  std::string folder;  // the served folder's real path
  std::string path;    // the prefix that is a link or not a folder
  std::string text;    // the refusal's text
};

// Notes a refusal; tells the listener when the pair is new.
void NoteChainRefused(const std::string& folder, const std::string& path, const std::string& text);
// The refusals noted for a folder (by its real path), oldest first.
std::vector<ChainRefusal> ChainRefusalsOf(const std::string& folder);
// Forgets a folder's refusals (it is served anew, or no more).
void ForgetChainRefusals(const std::string& folder);
// Where new refusals are told; empty for none. Returns the previous one.
std::function<void(const ChainRefusal&)> SetChainRefusalListener(std::function<void(const ChainRefusal&)> listener);

}  // namespace fernwick::served
