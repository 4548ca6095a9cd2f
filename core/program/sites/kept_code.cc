#include "core/program/sites/kept_code.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/trust/tiers/edit_candidates.h"
#include "core/trust/tiers/store.h"

namespace fernwick::flows {

KeptCode::KeptCode(Env env) : env_(std::move(env)) {
  if (!env_.clock) env_.clock = &base::SystemClock();
}

void KeptCode::NoteResult(const std::string& asked, const std::string& element_html, const std::string& tag,
                          const std::string& new_html) {
  const std::string path = tier::ClosedPath(asked);
  if (!env_.verdict(path).Trusted()) return;
  if (env_.path_trusted(path)) return;  // its trust does not hang on its code
  auto bytes = env_.read(path);
  if (!bytes) return;
  std::vector<std::string> codes = tier::ExpectedKeepCodes(*bytes, element_html, tag, new_html);
  if (auto now = env_.code_of(path, *bytes)) std::erase(codes, *now);
  if (codes.empty()) return;
  const base::SysTime now = env_.clock->Now();
  std::lock_guard lk(mu_);
  if (pending_.size() >= kKeptLimit && !pending_.contains(path)) {
    std::erase_if(pending_, [&](const auto& e) { return e.second.expires < now; });
    if (pending_.size() >= kKeptLimit) {
      auto oldest = std::min_element(pending_.begin(), pending_.end(),
                                     [](const auto& a, const auto& b) { return a.second.expires < b.second.expires; });
      pending_.erase(oldest);
    }
  }
  pending_[path] = Entry{std::move(codes), now + kKeepCodeFor};
}

void KeptCode::NoteSaved(const std::string& asked, std::string_view bytes) {
  const std::string path = tier::ClosedPath(asked);
  {
    std::lock_guard lk(mu_);
    auto it = pending_.find(path);
    if (it == pending_.end()) return;
    if (it->second.expires < env_.clock->Now()) {
      pending_.erase(it);
      return;
    }
  }
  auto code = env_.code_of(path, bytes);
  if (!code) return;
  {
    std::lock_guard lk(mu_);
    auto it = pending_.find(path);
    if (it == pending_.end()) return;
    const auto& codes = it->second.codes;
    if (std::find(codes.begin(), codes.end(), *code) == codes.end()) return;
    pending_.erase(it);
  }
  if (auto st = env_.trust_code(*code, path); !st) {
    if (env_.log) env_.log(fmt::format("Could not record AI-edited code trust for {}: {}", path, st.error().message()));
  }
}

std::vector<std::string> KeptCode::Pending(const std::string& path) {
  std::lock_guard lk(mu_);
  auto it = pending_.find(tier::ClosedPath(path));
  return it == pending_.end() ? std::vector<std::string>{} : it->second.codes;
}

}  // namespace fernwick::flows
