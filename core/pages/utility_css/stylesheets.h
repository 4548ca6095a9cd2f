// Stylesheets: the utility CSS of a site's pages (GET /tailwindcss/{path...}).
//
// A request for "<name>.css" answers the utility CSS of the page that asks
// (its same-host Referer) or of the page named like the stylesheet,
// compiled once per page content and kept in the site's internal folder;
// an empty stylesheet when there is no such page or no compiler. Other
// paths under /tailwindcss/ are ordinary paths of the home folder, answered
// by the file route given at construction. Holds its own memo of the last
// stylesheet per source page, with its tag and the source file's identity
// (device, inode, size, modification and change times): while the file
// stands as it did, and was last modified well before it was read, the
// stylesheet and its tag are answered from memory without reading or
// hashing the page again. Depends only on the Site.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/pages/site/routes.h"
#include "core/pages/site/site.h"
#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/http/handler.h"

namespace fernwick::server::utility_css {

class Stylesheets {
 public:
  // files answers the paths that are not stylesheets.
  Stylesheets(const site::Site& site, http::Handler files);
  Stylesheets(const Stylesheets&) = delete;
  Stylesheets& operator=(const Stylesheets&) = delete;

  // The handlers of its routes, by pattern (the site's route table gates them).
  site::RouteHandlers Routes() const;

  // GET /tailwindcss/{path...}.
  void Handle(http::ResponseWriter& w, http::Request& r) const;

 private:
  // What a source page's file looks like on disk.
  struct FileKey {
    uint64_t dev = 0, ino = 0, size = 0;
    int64_t mtime_ns = 0, ctime_ns = 0;
    bool operator==(const FileKey&) const = default;
  };
  // The page whose classes a stylesheet request asks for: its path, its
  // file's key and its bytes (none when skip answered true for the path and
  // key: the memo holds what the bytes would give).
  struct Source {
    std::string path;
    FileKey key;
    std::optional<std::string> bytes;
    std::string named;        // the path as the request named it (in the home folder, links not followed)
    std::string resolved;     // named with its links resolved
    bool registered = false;  // a registered document (not an asset)
    size_t candidate = 0;     // which of the request's candidates it is
  };
  // A stylesheet answered for a registered page, kept by the first page the
  // request looks for: while that path still leads to the same file, as it
  // stood (stable) when it was read, and the document is still registered
  // there, the request is answered from here with one file-status call, no
  // lock of the document, no read and no hash.
  struct Kept {
    std::string named, path, resolved;
    FileKey key;
    std::string etag;
    std::shared_ptr<const std::string> css;
  };
  static FileKey KeyOf(const struct stat& st);
  // True when the file was last modified long enough before now that a
  // later write will show in its times.
  static bool StableAt(const FileKey& key);
  using SkipFn = std::function<bool(const std::string& path, const FileKey& key)>;
  // The pages a request may ask for, in order: its same-host Referer page,
  // then the pages named like the stylesheet.
  static std::vector<std::string> Candidates(const http::Request& r);
  std::optional<Source> FindSource(const std::vector<std::string>& candidates, const SkipFn& skip) const;
  std::shared_ptr<const Kept> KeptAnswer(const std::string& candidate) const;
  static void WriteSheet(http::ResponseWriter& w, const http::Request& r, const std::string& etag,
                         const std::shared_ptr<const std::string>& css);
  std::optional<Source> ReadSource(std::string_view rel, const SkipFn& skip) const;
  base::Result<std::optional<std::string>> ReadRegistered(const std::string& abs, FileKey* key,
                                                          const SkipFn& skip) const;
  // True when the memo of path holds a stylesheet for the file as key says
  // it stands, and the file was stable when it was read.
  bool MemoFresh(const std::string& path, const FileKey& key) const;
  base::Result<std::string> Stylesheet(const base::Context& ctx, const std::string& source, std::string_view page,
                                       const std::string& fingerprint) const;
  base::Result<std::string> Compile(const base::Context& ctx, std::string_view page) const;
  // Logs a failure once per source page and fingerprint (once in all when
  // there is no compiler).
  void LogFailure(const std::string& source, const std::string& fingerprint, const base::Error& err) const;
  std::string CachePath(const std::string& source) const;

  const site::Site& site_;
  http::Handler files_;
  mutable std::mutex mu_;  // guards logged_ and memo_
  mutable std::set<std::string> logged_;
  // The last page hash, fingerprint and stylesheet of each source page
  // (bounded), so a page that did not change is neither scanned nor read
  // from the cache again.
  struct Memo {
    std::string page_hash, fingerprint;
    std::shared_ptr<const std::string> css;  // null until compiled or read
    FileKey key;          // the source file as it was read
    bool stable = false;  // its modification time lay well before the read
  };
  mutable std::map<std::string, Memo> memo_;
  // Kept answers by first candidate (bounded like memo_).
  mutable std::map<std::string, std::shared_ptr<const Kept>> kept_;
};

}  // namespace fernwick::server::utility_css
