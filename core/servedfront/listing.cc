#include "core/servedfront/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>


namespace fernwick::servedfront {

base::Result<std::vector<ListingEntry>> ReadListingEntries(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return base::FailErrno(fmt::format("servedfront: list {}", folder), errno);
  std::vector<ListingEntry> out;
  while (dirent* e = ::readdir(dir.get())) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out.push_back({std::string(name), true});
    } else if (S_ISREG(st.st_mode)) {
      out.push_back({std::string(name), false});
    }
  }
  std::sort(out.begin(), out.end(), [](const ListingEntry& a, const ListingEntry& b) { return a.name < b.name; });
  return out;
}

}  // namespace fernwick::servedfront
