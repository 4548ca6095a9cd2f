#include "app/update/update_gate.h"

#include <array>
#include <cstdint>

namespace fernwick::app::update::UpdateGate {
namespace {

// The three numbers of a strict version; parts too long for 64 bits
// compare by their digits with the leading zeros dropped.
struct Part {
  std::string_view digits;
  auto operator<=>(const Part& o) const {
    if (auto c = digits.size() <=> o.digits.size(); c != 0) return c;
    return digits <=> o.digits;
  }
};

std::optional<std::array<Part, 3>> Parts(std::string_view v) {
  std::array<Part, 3> out;
  size_t n = 0;
  size_t start = 0;
  for (size_t i = 0; i <= v.size(); ++i) {
    if (i < v.size() && v[i] != '.') {
      if (v[i] < '0' || v[i] > '9') return std::nullopt;
      continue;
    }
    if (i == start || n == 3) return std::nullopt;
    std::string_view piece = v.substr(start, i - start);
    while (piece.size() > 1 && piece.front() == '0') piece.remove_prefix(1);
    out[n++] = Part{piece};
    start = i + 1;
  }
  if (n != 3) return std::nullopt;
  return out;
}

}  // namespace

bool isStrictVersion(std::string_view v) { return Parts(v).has_value(); }

bool isNewer(std::string_view a, std::string_view than) {
  auto pa = Parts(a);
  auto pb = Parts(than);
  if (!pa || !pb) return false;
  return *pa > *pb;
}

std::string_view describe(Refusal refusal) {
  switch (refusal) {
    case Refusal::none: break;
    case Refusal::noFeedOrKey: return "no feed or key";
    case Refusal::notStrictVersion: return "not X.Y.Z";
    case Refusal::translocated: return "translocated";
    case Refusal::readOnly: return "read-only install folder";
  }
  return "";
}

Refusal check(const std::optional<std::string>& feedURL, const std::optional<std::string>& publicKey,
              std::string_view bundlePath, bool writable, std::string_view version) {
  if (!feedURL || feedURL->empty() || !publicKey || publicKey->empty()) return Refusal::noFeedOrKey;
  if (!isStrictVersion(version)) return Refusal::notStrictVersion;
  if (bundlePath.find("/AppTranslocation/") != std::string_view::npos) return Refusal::translocated;
  if (!writable) return Refusal::readOnly;
  return Refusal::none;
}

bool allows(const std::optional<std::string>& feedURL, const std::optional<std::string>& publicKey,
            std::string_view bundlePath, bool writable, std::string_view version) {
  return check(feedURL, publicKey, bundlePath, writable, version) == Refusal::none;
}

std::optional<std::string> builtInFeedURL() { return std::string(FERNWICK_APP_FEED_URL); }

std::optional<std::string> builtInPublicKey() { return std::string(FERNWICK_APP_FEED_KEY); }

Refusal checkThisCopy(std::string_view executablePath, bool folderWritable, std::string_view version) {
  std::string_view folder = executablePath.substr(0, executablePath.rfind('/') + 1);
  return check(builtInFeedURL(), builtInPublicKey(), folder, folderWritable, version);
}

bool allowsThisCopy(std::string_view executablePath, bool folderWritable, std::string_view version) {
  return checkThisCopy(executablePath, folderWritable, version) == Refusal::none;
}

}  // namespace fernwick::app::update::UpdateGate
