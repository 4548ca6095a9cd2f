#include "core/system/peer_check/refusal_logger.h"

#include <fmt/format.h>

namespace fernwick::peeruid {

RefusalLogger::RefusalLogger(LogFunc logf, Clock now) : logf_(std::move(logf)), now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
}

void RefusalLogger::Log(std::string_view remote, std::string_view local, const base::Error* err) {
  int count = 0;
  {
    std::lock_guard lock(mu_);
    auto now = now_();
    if (burst_used_ < kRefusalBurst) {
      ++burst_used_;
      last_logged_ = now;
    } else if (now - last_logged_ < kRefusalInterval) {
      ++suppressed_;
      return;
    } else {
      count = suppressed_;
      suppressed_ = 0;
      last_logged_ = now;
    }
  }
  std::string line;
  if (err != nullptr && count > 0) {
    line = fmt::format("Refused loopback connection from {} to {} ({}; +{} suppressed)", remote, local,
                       err->message(), count);
  } else if (err != nullptr) {
    line = fmt::format("Refused loopback connection from {} to {} ({})", remote, local, err->message());
  } else if (count > 0) {
    line = fmt::format("Refused loopback connection from {} to {}: peer is not this account (+{} suppressed)", remote,
                       local, count);
  } else {
    line = fmt::format("Refused loopback connection from {} to {}: peer is not this account", remote, local);
  }
  logf_(line);
}

}  // namespace fernwick::peeruid
