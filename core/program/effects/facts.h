// The facts every shell reads, gathered from the running host: folders of
// the settings with their state on disk, recent and open documents with
// their addresses and kept versions, pending questions, the AI edit
// program, read grants, linked agent sessions, preferences and the rest.
// Gathering never fails as a whole: a source that cannot answer gives its
// empty value. It takes the subsystems' own locks one after another and
// holds none across a walk of the disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/shell/planner/facts.h"
#include "core/trust/questions/registry.h"
#include "core/program/front/document_count.h"
#include "core/program/app_state/app.h"
#include "core/agents/session_links/binding.h"

namespace fernwick::sessionbind {
class Store;
}

namespace fernwick::host {

// Documents whose kept versions are remembered at once.
inline constexpr size_t kMaxVersionCounts = 4096;
// A single file's history head is read again at least this often even when
// no name of this process's version store changed (another process may
// have written it).
inline constexpr auto kHeadFresh = std::chrono::seconds(30);

// The id of the folder row with the longest path that holds path (not the
// row of path itself); the first such row wins a tie; "" when none.
std::string NearestFolderAbove(const std::string& path, const std::vector<appcore::FolderFact>& rows);
// The rows of the documents bound to agent sessions, newest first (ties in
// store order), labelled by agent kind.
std::vector<appcore::LinkedFile> LinkedFilesOf(const std::vector<sessionbind::Binding>& bindings);
// One row per pending question, in filing order.
std::vector<appcore::RequestFact> RequestFactsOf(const std::vector<confirm::Pending>& pending);

class FactGatherer {
 public:
  explicit FactGatherer(hoststate::App& a);
  ~FactGatherer();
  FactGatherer(const FactGatherer&) = delete;
  FactGatherer& operator=(const FactGatherer&) = delete;

  // Fills everything the core state does not hold itself.
  void Gather(appcore::Facts& f);
  // The folder rows of this computer; documents are counted only when asked.
  std::vector<appcore::FolderFact> Folders(bool count, std::chrono::system_clock::time_point now);
  // The recent documents, then the ones open now.
  std::vector<appcore::DocumentFact> Documents(const std::vector<appcore::FolderFact>& folders);
  // How many versions of the document at path are kept.
  int64_t VersionsKept(const std::string& path, const std::vector<appcore::FolderFact>& folders);
  std::vector<appcore::LinkedFile> LinkedFiles();
  std::vector<appcore::Program> Programs();
  // One "protectionOff" event per served folder whose bookkeeping paths the
  // chain rule refused (a link or a file planted in the way).
  std::vector<appcore::EventFact> ProtectionOff();

 private:
  struct Stat {
    int64_t size = 0;
    int64_t mod = 0;
    bool operator==(const Stat&) const = default;
  };
  // The size and modification time of the regular file at path; none when
  // it is not one.
  static std::optional<Stat> RegularFile(const std::string& path);
  // VersionsKept with the file's size and modification time (zeros when it
  // is not a regular file) already known.
  int64_t VersionsKeptAt(const std::string& path, const std::vector<appcore::FolderFact>& folders, Stat st);
  struct Kept {
    int64_t count = 0;
    Stat at;
    std::string newest;
    // The version store's name changes and the time when the head was last
    // confirmed: while neither moved nor 30 seconds passed, the head is not
    // read again.
    uint64_t changes = 0;
    std::chrono::steady_clock::time_point confirmed;
  };

  hoststate::App& a_;
  DocumentCounts counts_;
  std::unique_ptr<sessionbind::Store> bindings_;
  std::mutex mu_;  // guards kept_
  std::map<std::string, Kept> kept_;
};

}  // namespace fernwick::host
