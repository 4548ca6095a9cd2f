// A folder that the dashboard's folder routes reach, as one request sees it.
#pragma once

#include <string>

namespace fernwick::dashboard {

struct FolderRecord {
  std::string id;
  std::string path;     // absolute
  bool served = false;  // a served folder that is serving now
  std::string address;  // a served folder's public address, else ""
};

}  // namespace fernwick::dashboard
