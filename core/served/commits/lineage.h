// The lineage test of block-editor pages: a page that arrives without its
// live script, carrying a region revision that is not the one on disk but is
// that of one of the document's 50 newest versions, was edited from a stale
// copy. Every read or listing problem counts as not stale.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fernwick::commits {

inline constexpr size_t kLineageVersions = 50;

// Full paths of the page versions of name, newest first; empty when the
// history folder breaks the chain rule or cannot be listed.
std::vector<std::string> NewestVersionFiles(const std::string& base, const std::string& name);
// Whether page was edited from a stale copy of name.
bool StalePageLineage(const std::string& base, const std::string& name, std::string_view page);

// A version of a document: its file name and whole content.
struct LineageVersion {
  std::string name;
  std::string bytes;
};
// Every one of the 50 newest versions that carries page's revision when
// page was edited from a stale copy, newest first (what the live-room
// service rebases such a page with); empty otherwise.
std::vector<LineageVersion> RebaseVersions(const std::string& base, const std::string& name, std::string_view page);

}  // namespace fernwick::commits
