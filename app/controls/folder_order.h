// The order of the Folders pane's two folder groups and each folder's
// waiting count. The folders on this computer are listed depth first from
// their roots, each right before the folders inside it, siblings in snapshot
// order; a folder whose parent no root leads to is not listed. The account's
// folders are listed flat: those here before those away, the account's own
// before the teams'. Each call indexes the snapshot once and is linear in
// its folders and waiting items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/host_snapshot.h"

namespace fernwick::app::controls::FolderOrder {

// The places in snapshot.folders of the folders listed under "On this
// computer", in order.
std::vector<size_t> localFolderPlaces(const model::HostSnapshot& snapshot);
// The places of the folders listed in the account group, in order.
std::vector<size_t> accountFolderPlaces(const model::HostSnapshot& snapshot);
// The ids of the folders listed under "On this computer", in order.
std::vector<std::string> orderedLocalFolders(const model::HostSnapshot& snapshot);
// The ids of the folders listed in the account group, in order.
std::vector<std::string> orderedAccountFolders(const model::HostSnapshot& snapshot);
// The number of waiting items whose subject is exactly folderID.
int64_t waitingCount(const model::HostSnapshot& snapshot, std::string_view folderID);

}  // namespace fernwick::app::controls::FolderOrder
