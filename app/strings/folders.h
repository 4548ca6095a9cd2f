// Texts of the Folders pane and of one folder's row that need their
// arguments: addresses, copy labels, the pages allowed to read a folder,
// the dashboard routes of a folder and the account groups.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/strings/texts.h"

namespace fernwick::app::strings::Folders {

// The address the row opens: url when it is an address, else "http://" and
// address when that is one, else none.
std::optional<std::string> addressURL(std::string_view url, std::string_view address);
// "Copy path for <folder>".
std::string copyPathLabel(std::string_view folder);
// "Copy full path (<path>)".
std::string copyPathHelp(std::string_view path);
// "Copied <what> to the clipboard."; copied gives the same text.
std::string copiedPath(std::string_view what);
std::string copied(std::string_view what);
// "Inside <parent>".
std::string insideParent(std::string_view parent);
// "Inside <parent> · <path>".
std::string inside(std::string_view parent, std::string_view path);
// "<path> · <address>".
std::string pathAndAddress(std::string_view path, std::string_view address);
// "Remove access to <page>".
std::string readAccessRemoveLabel(std::string_view page);
// "No HTML files open right now" for no page, "Readable by <name>" for one,
// "Readable by <name> and <n> more" for more, where name is the first
// page's last path component.
std::string readAccessPages(const std::vector<std::string>& pages);
// "/roots/<id>/files" and "/trusted/<id>/files".
std::string rootRoute(std::string_view id);
std::string trustedRoute(std::string_view id);
// "Corvanta · @<username>".
std::string accountGroup(std::string_view username);
// "1 team you can only view", "<count> teams you can only view".
std::string viewOnlyTeams(int64_t count);

}  // namespace fernwick::app::strings::Folders
