// New documents: a page asks for a blank copy of itself, written beside it
// under the first free numbered name (plan.html gives plan-new.html, then
// plan-new-2.html up to plan-new-99.html), given the page's provenance and,
// where it applies, the page's trust, and served so the page can open it.
// New App writes its files with the same numbered names.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/program/app_state/app.h"
#include "core/pages/session/file.h"
#include "lib/base/error.h"

namespace fernwick::flows {

// How many numbered names are tried.
inline constexpr int kFreeNames = 99;
// What a page that may not make documents is told.
inline constexpr std::string_view kAllowPageFirst = "Allow this page first. Fernwick is asking you about it now.";

// The file name for number n (1 to kFreeNames).
using NumberedName = std::function<std::string(int n)>;
// stem + ext for 1, stem + "-" + n + ext from 2.
NumberedName NumberedNames(std::string stem, std::string ext);

// Writes bytes into folder under the first free numbered name, never
// replacing a file: the new file's path, or the error of the first failure
// other than a taken name, or "every name from NAME1 to NAME99 is taken".
// The bytes are written to a hidden file first and renamed into place, so
// the new name never holds a partly written file and a failure leaves none.
base::Result<std::string> CreateFreeDocument(const std::string& folder, const NumberedName& name,
                                             std::string_view bytes);

// Whether both files' code identities can be read and have the same hash.
bool SameCode(hoststate::App& a, const std::string& one, const std::string& other);

// What making a document needs of the sites registry.
struct PageSites {
  // Whether the page is served by the site of a folder outside the trusted
  // folders.
  std::function<bool(const std::string& page)> loose_folder_site;
  // Serves a document with the page's provenance: its address, or none.
  std::function<std::optional<std::string>(const std::string& path, server::session::Provenance via)> serve;
};

// The server's new-document hook: the new document's address. A page that
// may not make documents is refused with an action refusal (kAllowPageFirst),
// and asked about when its tier does not let it run.
base::Result<std::string> NewDocumentForPage(hoststate::App& a, const PageSites& sites, const std::string& page,
                                             server::session::Provenance via, std::string_view bytes);

}  // namespace fernwick::flows
