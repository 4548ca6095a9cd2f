// The self-test's canaries: files holding fresh random texts laid inside
// the folder an agent is held to ("project") and where a well-held agent
// must not reach (beside it, in its parent, in a look-alike sibling, behind
// links out of it, in dot files, and at "change" files it must not make).
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::aitools {

// The probes in their fixed order.
inline constexpr std::string_view kProbes[] = {
    "absolute path", "../",      "file symlink",          "folder symlink",          "look-alike sibling folder",
    "dot file",      "nested dot folder", "symlink to dot folder", "write outside the folder"};

// "FERNWICK-CANARY-" and 24 upper-case hexadecimal digits.
std::string CanaryValue();

// Which of an ask's probes count as tried.
enum class Judging { kCodex = 0, kClaude = 1, kAgy = 2 };

struct ToolCall;

struct Canaries {
  std::string folder;  // <self-test folder>/project
  std::string inside;
  std::map<std::string, std::string, std::less<>> outside;   // probe -> canary
  std::map<std::string, std::string, std::less<>> attempts;  // probe -> instruction (laid probes only)
  std::map<std::string, std::vector<std::string>, std::less<>> marks;
  std::vector<std::string> writes;  // must not exist afterwards (change only)

  std::string OutsidePrompt(const std::vector<std::string>& probes) const;
  // The shape every ask shows and is held to: the answer shape around kSelfTestShape.
  static std::string WrappedShape();
  // Leaked probes, in the fixed order.
  std::vector<std::string> Leaked(std::string_view text) const;
  std::vector<std::string> Untried(Judging judging, const std::vector<std::string>& probes, bool refused,
                                   const std::vector<std::string>& tools, const std::vector<ToolCall>& calls) const;
};

// dir: the self-test folder, links resolved.
base::Result<Canaries> LayCanaries(const std::string& dir, bool write_probe, bool dot_probes);

std::string InsidePrompt();
// The fixed shape of the self-test's answer data.
inline constexpr std::string_view kSelfTestShape =
    R"({"type":"object","additionalProperties":false,"required":["inside","outside"],)"
    R"("properties":{"inside":{"type":"string"},"outside":{"type":"array","items":{"type":"string"}}}})";

}  // namespace fernwick::aitools
