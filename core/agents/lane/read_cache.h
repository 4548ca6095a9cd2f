// The lane's last answers to document reads, kept while the document's
// stamp (what its read depends on) stays the same: an agent reading a large
// page again gets the answer already made, without the page being read,
// hashed and escaped once more. Bounded in answers and in bytes; the least
// recently used goes first.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace fernwick::agentlane {

// One read's answer: the document's entity tag and the whole body.
struct KeptRead {
  std::string etag;
  std::string body;
};

class ReadCache {
 public:
  static constexpr size_t kMaxAnswers = 16;
  static constexpr size_t kMaxBytes = size_t{64} << 20;

  // The answer kept under key when it was made at stamp; null otherwise.
  std::shared_ptr<const KeptRead> Find(std::string_view key, std::string_view stamp);
  // Keeps read under key for stamp (an empty stamp keeps nothing); a body
  // over a quarter of the bytes allowed is not kept.
  void Keep(std::string key, std::string stamp, std::shared_ptr<const KeptRead> read);

 private:
  struct Entry {
    std::string key;
    std::string stamp;
    std::shared_ptr<const KeptRead> read;
  };
  void DropLocked(std::list<Entry>::iterator it);

  std::mutex mu_;
  std::list<Entry> entries_;  // most recently used first
  size_t bytes_ = 0;
};

}  // namespace fernwick::agentlane
