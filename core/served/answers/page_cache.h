// What page loads of one served folder learned, kept so that loading an
// unchanged page again hashes nothing: the document entity tag of a file
// as it stands (by path and file identity: device, inode, size and the
// modification and change times in nanoseconds), and the weak entity tag
// of a prepared answer (by everything the answer's bytes are made from).
// Both tables are bounded; the oldest entry goes first. Safe for any
// number of requests at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "lib/base/file_identity.h"

namespace fernwick::servedfront {

class PageLoadCache {
 public:
  static constexpr size_t kEntries = 512;

  // The tag recorded for path while its file had identity id.
  std::optional<std::string> DocumentTag(const std::string& path, const base::FileIdentity& id) const;
  void PutDocumentTag(const std::string& path, const base::FileIdentity& id, std::string tag);
  // The weak entity tag of the answer made from key.
  std::optional<std::string> AnswerTag(const std::string& key) const;
  void PutAnswerTag(const std::string& key, std::string tag);

 private:
  struct Doc {
    base::FileIdentity id;
    std::string tag;
  };
  mutable std::mutex mu_;
  std::unordered_map<std::string, Doc> docs_;
  std::deque<std::string> doc_order_;
  std::unordered_map<std::string, std::string> answers_;
  std::deque<std::string> answer_order_;
};

}  // namespace fernwick::servedfront
