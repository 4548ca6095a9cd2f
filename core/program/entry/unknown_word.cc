#include "core/program/entry/unknown_word.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "lib/base/quote.h"

namespace fernwick::fernwick {
namespace {

// Every word the sub-command dispatchers recognise.
constexpr std::string_view kSubCommands[] = {
    "wire",    "update-now", "update-info",    "update-confirm", "update-prepare", "update-abort",
    "update-status", "serve",  "stop-serving", "service",        "trust",          "untrust",
    "developer-mode", "programs", "session",   "agent",          "sync",
};

// Longer words are not compared: nothing is that close to a sub-command.
constexpr size_t kLongestCompared = 64;

// The edit distance where a swap of two neighbours counts as one edit.
size_t Distance(std::string_view a, std::string_view b) {
  const size_t n = a.size(), m = b.size();
  std::vector<size_t> prev2(m + 1), prev(m + 1), cur(m + 1);
  for (size_t j = 0; j <= m; ++j) prev[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= m; ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) cur[j] = std::min(cur[j], prev2[j - 2] + 1);
    }
    prev2.swap(prev);
    prev.swap(cur);
  }
  return prev[m];
}

}  // namespace

std::optional<std::string_view> NearestSubCommand(std::string_view word) {
  if (word.empty() || word.size() > kLongestCompared) return std::nullopt;
  // One edit for short words, one more for each further four letters.
  const size_t allowed = std::max<size_t>(1, word.size() / 4);
  std::optional<std::string_view> best;
  size_t best_distance = allowed + 1;
  for (std::string_view c : kSubCommands) {
    size_t d = Distance(word, c);
    if (d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return best;
}

std::string UnknownWordLine(std::string_view word) {
  std::string line = fmt::format("fernwick: {} is neither a sub-command nor a file", base::Quote(word));
  if (auto near = NearestSubCommand(word)) line += fmt::format("; did you mean {}?", base::Quote(*near));
  return line + "\n";
}

}  // namespace fernwick::fernwick
