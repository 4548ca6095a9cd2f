#include "lib/http/proxy.h"

namespace http {
namespace {

constexpr std::string_view kHopByHop[] = {"Connection", "Proxy-Connection", "Keep-Alive", "Proxy-Authenticate",
                                          "Proxy-Authorization", "Te", "Trailer", "Transfer-Encoding", "Upgrade"};

}  // namespace

bool IsHopByHop(std::string_view name) {
  for (auto h : kHopByHop)
    if (EqualFold(h, name)) return true;
  return false;
}

}  // namespace http
