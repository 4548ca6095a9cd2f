// Publisher: what the watcher tells the open tabs through when it confirms a
// change on disk. The Coordinator (coordinator.h) implements it; the watcher
// holds it through this interface, so it never calls up into the coordinator
// that drives it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace fernwick::server::session {
class File;
class Manager;
}  // namespace fernwick::server::session

namespace fernwick::livesync {

class Publisher {
 public:
  virtual ~Publisher() = default;

  // The document at path is gone or not a regular file.
  virtual void MarkAbsent(const std::string& path) = 0;
  // The outside change of doc for its tabs; true when anyone on either lane
  // got a frame.
  virtual bool PublishExternalChange(const server::session::File& doc, std::string_view message,
                                     std::string_view page, std::string_view etag) = 0;
  // An asset notice for every followed document the site's registry holds.
  virtual void NotifyFileChanged(const std::shared_ptr<server::session::Manager>& sessions, std::string_view kind,
                                 std::string_view asset_path, std::string_view change, std::string_view stamp) = 0;
};

}  // namespace fernwick::livesync
