// FolderChooser: how a model asks the person to pick a folder or a file. No
// model draws a panel; the app shell implements this over the system's open
// and save panels, and SampleFolderChooser answers from the sample data
// without showing anything, so the screens can run their flows against the
// sample host. Each answer is a path or none (cancelled, or nothing to
// offer); every operation runs on the loop's thread and hands its answer to
// done there, exactly once.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/model/host_snapshot.h"

namespace fernwick::app::appmodel {

using PathDone = std::function<void(std::optional<std::string>)>;

class FolderChooser {
 public:
  virtual ~FolderChooser() = default;

  // A path to use at once without asking, or none.
  virtual std::optional<std::string> first(const model::HostSnapshot& snapshot) = 0;
  // A folder to serve, or to answer a request with; after is the path the
  // asking sheet shows now, so that choosing again can offer another.
  virtual void choose(const std::optional<std::string>& after, const model::HostSnapshot& snapshot,
                      PathDone done) = 0;
  // A folder to trust.
  virtual void chooseToTrust(const std::optional<std::string>& after, const model::HostSnapshot& snapshot,
                             PathDone done) = 0;
  // A file to open.
  virtual void chooseFile(PathDone done) = 0;
  // An HTML file to install as an app; the file chooseFile picks unless
  // overridden.
  virtual void chooseFileToInstall(PathDone done) { chooseFile(std::move(done)); }
  // A program file; none unless overridden.
  virtual void chooseProgram(PathDone done) { done(std::nullopt); }
  // Where to save a file, suggestedName filled in; none unless overridden.
  virtual void chooseDestination(const std::string& suggestedName, PathDone done) {
    (void)suggestedName;
    done(std::nullopt);
  }
};

// Answers from the sample lists at once: the serve paths in turn, the trust
// candidates the trust rules pick, and no file, program or destination.
class SampleFolderChooser : public FolderChooser {
 public:
  // The serve path of the first sample pick.
  std::optional<std::string> first(const model::HostSnapshot& snapshot) override;
  // The serve path after after (wrapping), else the first; the snapshot
  // plays no part.
  void choose(const std::optional<std::string>& after, const model::HostSnapshot& snapshot, PathDone done) override;
  // The trust rules' first pick without after, their next pick with it.
  void chooseToTrust(const std::optional<std::string>& after, const model::HostSnapshot& snapshot,
                     PathDone done) override;
  void chooseFile(PathDone done) override { done(std::nullopt); }
};

}  // namespace fernwick::app::appmodel
