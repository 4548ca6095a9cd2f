// FileTypeSettings: how the app learns and changes which application opens
// HTML files by default. The app shell implements it over the desktop's
// default-application settings; the General pane reads and changes it
// through the app model's fileTypes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "lib/base/error.h"

namespace fernwick::app::appmodel {

// Who opens HTML files by default: another application (its display name
// when there is one) or this app.
struct FileTypeOwner {
  struct Other {
    std::optional<std::string> name;
    bool operator==(const Other&) const = default;
  };
  struct Fernwick {
    bool operator==(const Fernwick&) const = default;
  };
  std::variant<Other, Fernwick> value;

  static FileTypeOwner other(std::optional<std::string> name = std::nullopt) { return {Other{std::move(name)}}; }
  static FileTypeOwner fernwick() { return {Fernwick{}}; }
  // The same case with equal payloads: two others without names are equal.
  bool operator==(const FileTypeOwner&) const = default;
};

class FileTypeSettings {
 public:
  virtual ~FileTypeSettings() = default;
  // The application that opens HTML files now.
  virtual FileTypeOwner owner() = 0;
  // Makes this app the default for HTML files; done on the loop's thread.
  virtual void makeDefault(std::function<void(base::Status)> done) = 0;
  // Gives HTML files back to another application (the default browser).
  virtual void stopOpening(std::function<void(base::Status)> done) = 0;
};

}  // namespace fernwick::app::appmodel
