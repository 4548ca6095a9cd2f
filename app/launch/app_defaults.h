// AppDefaults: the app's own small store of switches and numbers that
// outlive it (user defaults), one JSON object of booleans and numbers in one
// file, written whole and atomically on every change. A file that is
// missing, too large or does not read counts as empty, a member of another
// kind is left out; a write that fails is reported and leaves the value set
// in memory.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::app::launch {

class AppDefaults {
 public:
  // The store of an app with that bundle identifier:
  // "$XDG_CONFIG_HOME/<bundleID>/defaults.json" (~/.config without it).
  static std::string DefaultPath(std::string_view bundleID);

  // Reads the file at path (bounded) once.
  explicit AppDefaults(std::string path);

  bool boolean(const std::string& key) const;
  // Sets key and writes the file; an error starting "launch: ".
  base::Status setBoolean(const std::string& key, bool value);
  // The number under key, 0 when none is kept.
  double number(const std::string& key) const;
  // Sets key and writes the file; an error starting "launch: ". A value
  // that is not finite is kept as 0.
  base::Status setNumber(const std::string& key, double value);
  const std::string& path() const { return path_; }

 private:
  base::Status write();

  std::string path_;
  std::map<std::string, bool> values_;
  std::map<std::string, double> numbers_;
};

}  // namespace fernwick::app::launch
