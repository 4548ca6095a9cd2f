// The installed apps whose document is one file: the same device and inode
// as the path, which must be a regular file (a final link followed only
// when asked; the apps' documents always with links followed).
#pragma once

#include <string>
#include <vector>

#include "core/apps/store/store.h"

namespace fernwick::appfiles {

std::vector<pageapps::Record> InstalledAppsAt(const pageapps::Store& store, const std::string& path, bool follow);

}  // namespace fernwick::appfiles
