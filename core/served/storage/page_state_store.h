// The page state of a block-editor document in a served folder.
//
// .corvanta/blockeditor-state/DOC.json (DOC: the document's path, extension
// kept) holds one compact JSON object: {"v":1,"rev":..,"tag":..,
// "generation":..,"prev":{"rev":..,"tag":..,"generation":..}}, generation
// and prev left out when empty or absent, "<", ">" and "&" not escaped, no
// final newline. The current entry belongs to the revision last written, the
// previous one to the revision the file on disk had before, so the entry
// that matches the file still on disk stays reachable until the file
// changes. An older location, SITE.json, is adopted on first read.
//
// Before every read, write, rename and removal the real-directory chain from
// the served folder to the state file is walked: a planted link anywhere in
// .corvanta/blockeditor-state never lets state go in or out of the folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include "core/served/storage/page_split.h"
#include "lib/base/error.h"

namespace fernwick::served {

inline constexpr std::string_view kPageStateDir = ".corvanta/blockeditor-state";
inline constexpr std::string_view kPageStateEscapes = "Page state path escapes base directory";

struct PageStatePrev {
  std::string Rev;
  std::string Tag;
  std::string Generation;
  bool operator==(const PageStatePrev&) const = default;
};

struct PageState {
  int V = 1;
  std::string Rev;
  std::string Tag;
  std::string Generation;
  std::optional<PageStatePrev> Prev;
  bool operator==(const PageState&) const = default;
};

// One entry handed to a page.
struct PageStateRecord {
  std::string Rev;
  std::string Tag;
  std::string Generation;
  bool operator==(const PageStateRecord&) const = default;
};

// Whether g is 32 lower-case hexadecimal digits.
bool ValidGeneration(std::string_view g);
// A fresh generation.
std::string NewGeneration();
// The state parsed from a file's text; none when it is not a page state.
std::optional<PageState> ParseState(std::string_view text);
// The file text of a state.
std::string EncodeState(const PageState& s);

// Paths of a document's state, its older location and a folder's states.
base::Result<std::string> PageStatePath(const std::string& base, std::string_view doc);
base::Result<std::string> LegacyPageStatePath(const std::string& base, std::string_view doc);
base::Result<std::string> PageStateDirPath(const std::string& base, std::string_view dir);
// Every file a document's stored state is read from: its state file, the
// older location, and the page of the other extension whose presence bars
// adopting that one.
base::Result<std::vector<std::string>> PageStateSources(const std::string& base, std::string_view doc);

// The stored state of doc (adopting the older location), none when absent.
base::Result<std::optional<PageState>> ReadStored(const std::string& base, std::string_view doc);
// The record for rev (see the file comment); exact asks for a revision match.
base::Result<std::optional<PageRecord>> ReadPageState(const std::string& base, std::string_view doc,
                                                      std::string_view rev, bool exact);
// As ReadPageState exact, with the entry's generation; none without a valid one.
base::Result<std::optional<PageStateRecord>> ReadPageRecord(const std::string& base, std::string_view doc,
                                                            std::string_view rev);
// Writes the state for a new record.
base::Status WritePageState(const std::string& base, std::string_view doc, const PageRecord& record, bool strict);
// Splits page, writes its record when it has one; gives the file text.
base::Result<std::string> StorePageState(const std::string& base, std::string_view doc, std::string_view page,
                                         bool strict);
// The logical page of a file's content: the stored script put back.
base::Result<std::string> LogicalDocument(const std::string& base, std::string_view doc, std::string_view content);
// The same, none when the logical page is the content itself (no stored
// script), which spares a large page's copy.
base::Result<std::optional<std::string>> ComposedDocument(const std::string& base, std::string_view doc,
                                                          std::string_view content);

base::Status DropPageState(const std::string& base, std::string_view doc);
base::Status MovePageState(const std::string& base, std::string_view from, std::string_view to);
base::Status DropPageStateDir(const std::string& base, std::string_view dir);
base::Status MovePageStateDir(const std::string& base, std::string_view from, std::string_view to);

}  // namespace fernwick::served
