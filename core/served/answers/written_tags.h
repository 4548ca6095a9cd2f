// The entity tags of the pages the data route wrote last, kept with their
// bytes: the next write of a page that still holds exactly those bytes
// knows its tag without hashing the page again (the bytes are compared, so
// a page changed on disk meanwhile is hashed as always). Bounded in entries
// and bytes, the oldest going first; safe for any number of requests.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/recent_bytes.h"

namespace fernwick::servedfront {

class WrittenTags {
 public:
  static constexpr size_t kEntries = 4;
  static constexpr size_t kBytes = size_t{64} << 20;

  // The tag kept for path when bytes are the bytes kept with it.
  std::optional<std::string> TagOf(const std::string& path, std::string_view bytes) const;
  // Keeps tag as the tag of bytes, the page now at path (replacing what
  // path had); bytes larger than kBytes are not kept.
  void Put(const std::string& path, std::shared_ptr<const std::string> bytes, std::string tag);

 private:
  base::RecentBytes<std::string> tags_{kEntries, kBytes};
};

}  // namespace fernwick::servedfront
