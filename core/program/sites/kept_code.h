// Code that an AI edit leaves trusted. A document of tier mine or ecosystem
// that is trusted through its code (not its path) would lose that trust at
// the save that carries the agent's new markup: right after the edit the
// code identities the document may then have are kept for 30 minutes, and
// the first save within them whose code is one of those is recorded as
// trusted ("ai-edit"). Nothing is kept across restarts; at most
// kKeptLimit documents are pending at once (expired entries go first, then
// the oldest).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/trust/tiers/verdict.h"
#include "lib/base/clock.h"
#include "lib/base/error.h"

namespace fernwick::flows {

inline constexpr auto kKeepCodeFor = std::chrono::minutes(30);

class KeptCode {
 public:
  struct Env {
    base::Clock* clock = nullptr;  // null: the system clock
    std::function<tier::Verdict(const std::string& path)> verdict;
    // Whether the tier store trusts exactly this canonical path.
    std::function<bool(const std::string& path)> path_trusted;
    // The bound code of bytes read from path; none when it has none.
    std::function<std::optional<std::string>(const std::string& path, std::string_view bytes)> code_of;
    std::function<base::Result<std::string>(const std::string& path)> read;
    std::function<base::Status(const std::string& code, const std::string& path)> trust_code;
    std::function<void(std::string_view line)> log;
  };
  static constexpr size_t kKeptLimit = 256;

  explicit KeptCode(Env env);

  // An AI edit of the document succeeded: element_html was replaced by
  // new_html (tag: the element's tag).
  void NoteResult(const std::string& path, const std::string& element_html, const std::string& tag,
                  const std::string& new_html);
  // The document was saved with bytes.
  void NoteSaved(const std::string& path, std::string_view bytes);
  // The codes pending for the document (tests).
  std::vector<std::string> Pending(const std::string& path);

 private:
  struct Entry {
    std::vector<std::string> codes;
    base::SysTime expires;
  };
  Env env_;
  std::mutex mu_;
  std::map<std::string, Entry> pending_;
};

}  // namespace fernwick::flows
