#include "core/served/answers/written_tags.h"

#include <utility>

namespace fernwick::servedfront {

std::optional<std::string> WrittenTags::TagOf(const std::string& path, std::string_view bytes) const {
  return tags_.Find(path, bytes);
}

void WrittenTags::Put(const std::string& path, std::shared_ptr<const std::string> bytes, std::string tag) {
  tags_.Put(path, std::move(bytes), std::move(tag));
}

}  // namespace fernwick::servedfront
