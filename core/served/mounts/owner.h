// Which served folder owns a file: the first serving entry of the settings
// at or below whose path the file lies, whether or not it is mounted here;
// a stopped entry owns nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/system/config/records.h"

namespace fernwick::servedmount {

struct ServedOwner {
  std::string folder_id;
  std::string folder_path;
  std::string relative_path;  // "" when it cannot be named
  std::string public_origin;  // "http://<name>.<product host>:<port>"
};

// The owner of a resolved file path among entries, in their order.
std::optional<ServedOwner> OwnerOf(const std::vector<config::ServedFolder>& entries, const std::string& path,
                                   const std::string& product_host, int port);

// The path of path relative to folder: lexically, else through the first
// ancestor of path that is the same folder on disk (another spelling of its
// path); none when path is not inside folder.
std::optional<std::string> RelativeWithin(const std::string& path, const std::string& folder);

// The page address of a file of a served folder: the origin, "/" and the
// relative path escaped as an address path is.
std::string OwnerURL(const std::string& public_origin, const std::string& relative_path);

}  // namespace fernwick::servedmount
