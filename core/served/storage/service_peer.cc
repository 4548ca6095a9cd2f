#include "core/served/storage/service_peer.h"

#include <re2/re2.h>

namespace fernwick::served {

bool ValidServicePeerAddress(std::string_view address) {
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  if (!address.starts_with(kPrefix)) return false;
  std::string_view rest = address.substr(kPrefix.size());
  size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0 || digits > 5) return false;
  long port = 0;
  for (size_t i = 0; i < digits; ++i) port = port * 10 + (rest[i] - '0');
  if (port < 1 || port > 65535) return false;
  std::string_view path = rest.substr(digits);
  return path.empty() || path == "/";
}

bool ValidServicePeer(std::string_view address, std::string_view secret, std::string_view epoch) {
  static const RE2 kSecret("^[0-9a-f]{64}$");
  static const RE2 kEpoch("^[0-9a-f]{16}$");
  return ValidServicePeerAddress(address) && RE2::FullMatch(secret, kSecret) && RE2::FullMatch(epoch, kEpoch);
}

}  // namespace fernwick::served
