// One-time served tokens: each time an app's page is served its site mints
// a token bound to the facts of that page (Loaded); the window's bridge
// claims it once when the page reports in. A token lives 300 seconds; at
// most 1,024 are kept (a mint beyond drops the oldest). Memory only: tokens
// do not outlive the process.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/base/clock.h"

namespace fernwick::pageapps {

inline constexpr size_t kMaxServedTokens = 1024;
inline constexpr std::chrono::seconds kServedTokenLife{300};

// What a page was served with.
struct Loaded {
  std::string Path;  // the document path
  std::string Hash;  // its code identity
  std::vector<std::string> Unpinned;
  std::vector<std::string> Can;
  bool operator==(const Loaded&) const = default;
};

class Served {
 public:
  // n secure random bytes.
  using RandomSource = std::function<std::string(size_t n)>;

  // The wall clock and the system's secure random source.
  Served();
  // For tests: another clock (which must outlive this) and random source.
  Served(const base::Clock& clock, RandomSource random);

  // A new token (32 lower-case hexadecimal digits) for the page's facts:
  // asked itself when it has that form and is not held now (the window
  // named the token of its load beforehand), else a random one.
  std::string Mint(std::string path, std::string hash, std::vector<std::string> unpinned,
                   std::vector<std::string> can, std::string_view asked = {});

  // The facts of token when it is valid for path: minted at most 300
  // seconds ago, for exactly that path, with a code identity. The token is
  // gone after the first claim, valid or not.
  std::optional<Loaded> Claim(const std::string& token, const std::string& path);

 private:
  struct Entry {
    Loaded loaded;
    std::chrono::system_clock::time_point at;
  };
  const base::Clock& clock_;
  RandomSource random_;
  std::mutex mu_;
  std::unordered_map<std::string, Entry> tokens_;  // guarded by mu_
};

}  // namespace fernwick::pageapps
