// The mark a finished download carries on this system: the extended
// attribute user.xdg.origin.url with the address it came from, as the
// desktop's browsers set it. Only http and https sources are recorded
// (blob, data and other addresses leave the file unmarked); a file system
// without user attributes leaves the file as it is.
#pragma once

#include <optional>
#include <string>

namespace fernwick::app::platform {

inline constexpr char kOriginAttribute[] = "user.xdg.origin.url";

void MarkDownloaded(const std::string& path, const std::optional<std::string>& source);

}  // namespace fernwick::app::platform
