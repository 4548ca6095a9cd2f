#include "app/strings/folders.h"

#include "app/strings/address.h"
#include "app/strings/pieces.h"

namespace fernwick::app::strings::Folders {
namespace {

// The last component of a path, as a file name: trailing slashes do not
// count, and a path of slashes alone is "/".
std::string_view LastComponent(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path == "/") return path;
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<std::string> addressURL(std::string_view url, std::string_view address) {
  if (!url.empty() && IsAddress(url)) return std::string(url);
  if (address.empty()) return std::nullopt;
  std::string out = Cat({"http://", address});
  if (!IsAddress(out)) return std::nullopt;
  return out;
}

std::string copyPathLabel(std::string_view folder) { return Cat({"Copy path for ", folder}); }

std::string copyPathHelp(std::string_view path) { return Cat({"Copy full path (", path, ")"}); }

std::string copiedPath(std::string_view what) { return Cat({"Copied ", what, " to the clipboard."}); }

std::string copied(std::string_view what) { return copiedPath(what); }

std::string insideParent(std::string_view parent) { return Cat({"Inside ", parent}); }

std::string inside(std::string_view parent, std::string_view path) { return Cat({"Inside ", parent, " \u00b7 ", path}); }

std::string pathAndAddress(std::string_view path, std::string_view address) {
  return Cat({path, " \u00b7 ", address});
}

std::string readAccessRemoveLabel(std::string_view page) { return Cat({"Remove access to ", page}); }

std::string readAccessPages(const std::vector<std::string>& pages) {
  if (pages.empty()) return "No HTML files open right now";
  const std::string_view name = pages.front().find('/') == std::string::npos ? std::string_view(pages.front())
                                                                              : LastComponent(pages.front());
  if (pages.size() == 1) return Cat({"Readable by ", name});
  return Cat({"Readable by ", name, " and ", Num(static_cast<int64_t>(pages.size()) - 1), " more"});
}

std::string rootRoute(std::string_view id) { return Cat({"/roots/", id, "/files"}); }

std::string trustedRoute(std::string_view id) { return Cat({"/trusted/", id, "/files"}); }

std::string accountGroup(std::string_view username) { return Cat({"Corvanta \u00b7 @", username}); }

std::string viewOnlyTeams(int64_t count) {
  return Counted(count, "1 team you can only view", " teams you can only view");
}

}  // namespace fernwick::app::strings::Folders
