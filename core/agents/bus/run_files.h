// RunFiles: output files of built-in runs, kept in memory for the page to
// fetch through "GET /_/wire/runs/{run}/files/{id}".
//
// A run id is 32 lower-case hexadecimal digits; a file id 1 to 64 ASCII
// letters, digits, "_" or "-". Bounded: 4 MiB per file, 8 MiB per run and
// 32 MiB per bus (the run written longest ago gives way, never the one
// being written); a finished run goes 300 seconds later.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/base/clock.h"
#include "lib/base/error.h"

namespace fernwick::wire {

inline constexpr int64_t kRunFileMax = 4'194'304;
inline constexpr int64_t kRunMax = 8'388'608;
inline constexpr int64_t kRunFilesMax = 33'554'432;
inline constexpr std::chrono::seconds kRunKeep{300};

// How a stored file is named to the page.
struct RunFileRef {
  std::string id;
  std::string url;  // "/_/wire/runs/" run "/files/" id
  int64_t bytes = 0;
  std::string sha256;  // lower-case hexadecimal
};

class RunFiles {
 public:
  explicit RunFiles(base::Clock& clock = base::SystemClock()) : clock_(clock) {}

  // Stores one file of a run of the document doc. Fails with "wire: invalid
  // run or file id", "wire: run file is too large", "wire: run belongs to
  // another document" or "wire: run has too much output"; a failure changes
  // nothing.
  base::Result<RunFileRef> Put(const std::string& doc, const std::string& run, const std::string& id,
                               std::string_view data);
  // Marks a run finished: it goes 300 seconds from now.
  void Finish(const std::string& run);
  // The bytes of a file of a run of doc.
  std::optional<std::string> Get(const std::string& doc, const std::string& run, const std::string& id);
  // Removes one run / every run of doc / of documents at or below folder / all.
  void Drop(const std::string& run);
  void Forget(const std::string& doc);
  void ForgetUnder(const std::string& folder);
  void Clear();
  // The total size of all stored files.
  int64_t Total() const;

  static bool ValidRunID(std::string_view run);
  static bool ValidFileID(std::string_view id);

 private:
  struct Run {
    std::string doc;
    std::map<std::string, std::string> files;
    int64_t bytes = 0;
    std::optional<std::chrono::system_clock::time_point> expires;
    std::list<std::string>::iterator order_at;
  };
  void RemoveLocked(const std::string& run);
  void SweepLocked();

  base::Clock& clock_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Run> runs_;
  std::list<std::string> order_;  // least recently written first
  int64_t total_ = 0;
};

}  // namespace fernwick::wire
