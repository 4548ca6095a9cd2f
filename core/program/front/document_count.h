// How many documents a folder holds, for the folder rows of the shells: a
// bounded walk of the tree, and a cache that counts each folder at most
// once every 30 seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace fernwick::host {

// A walk stops once it has visited this many entries (the folder included).
inline constexpr int64_t kMaxCountVisits = 20000;
// A folder's count stands this long.
inline constexpr auto kCountFresh = std::chrono::seconds(30);
// Folders whose counts are kept at once; the oldest go beyond it.
inline constexpr size_t kMaxCountedFolders = 1024;

// Whether a file name counts as a document: its extension after the last
// "." is htm, html or fernwick in any letter case.
bool IsDocumentName(std::string_view name);

// The documents met in the first 20,000 entries of a depth-first walk of
// folder. Folders whose names begin with "." are not entered (a hidden
// folder itself counts 0), symbolic links are never followed, and entries
// that cannot be read are passed over.
int64_t CountDocuments(const std::string& folder);

class DocumentCounts {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // count: the walk (CountDocuments unless given, for tests).
  explicit DocumentCounts(std::function<int64_t(const std::string&)> count = {});

  // The count of folder, taken again when the one kept is 30 seconds older
  // than now. The walk runs without the lock; two callers may both walk,
  // and the later store wins.
  int64_t Count(const std::string& folder, std::chrono::system_clock::time_point now);

 private:
  struct Counted {
    int64_t n = 0;
    std::chrono::system_clock::time_point at;
  };
  std::function<int64_t(const std::string&)> count_;
  std::mutex mu_;
  std::map<std::string, Counted> counts_;
};

}  // namespace fernwick::host
