#include "core/appshost/host.h"

namespace fernwick::appshost {

std::optional<Record> Host::Get(const std::string&) const { return std::nullopt; }

std::vector<Record> Host::List() const { return {}; }

std::string Host::Notice() const {
  std::lock_guard lk(mu_);
  return notice_;
}

void Host::SetNotice(std::string text) {
  std::lock_guard lk(mu_);
  notice_ = std::move(text);
}

std::optional<shellapi::Refusal> Host::InstallPage(const std::string&) const {
  shellapi::Refusal r;
  r.code = std::string(kInstallRefusal);
  return r;
}

}  // namespace fernwick::appshost
