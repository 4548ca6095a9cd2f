#include "core/agents/bus/core.h"

#include <fstream>
#include <mutex>

namespace fernwick::wire {

Core::Core(Documents docs, Policy policy, logging::Logger* logger, ErrorWriter write_error, base::Clock& clock)
    : docs_(std::move(docs)),
      policy_(std::move(policy)),
      logger_(logger),
      write_error_(std::move(write_error)),
      hub_(clock),
      run_files_(clock),
      builtins_(std::make_unique<Builtins>(hub_, docs_, policy_)) {}

Core::~Core() { builtins_->Shutdown(); }

void Core::Shutdown() {
  builtins_->CancelAll();
  hub_.Shutdown();
  run_files_.Clear();
  builtins_->Shutdown();
}

bool Core::HelpersBound(const std::string& file) const {
  std::shared_lock lk(bindings_mu_);
  auto it = bindings_.find(file);
  return it != bindings_.end() && it->second.bound;
}

uint64_t Core::HelperGeneration(const std::string& file) const {
  std::shared_lock lk(bindings_mu_);
  auto it = bindings_.find(file);
  return it == bindings_.end() ? 0 : it->second.generation;
}

uint64_t Core::SetBound(const std::string& file, bool bound) {
  std::unique_lock lk(bindings_mu_);
  Binding& b = bindings_[file];
  if (b.bound == bound) return b.generation;
  b.bound = bound;
  ++b.generation;
  hub_.TransitionBinding(file, bound);  // stops what it detaches after its own lock
  return b.generation;
}

uint64_t Core::BindHelpers(const std::string& file) { return SetBound(file, true); }
uint64_t Core::UnbindHelpers(const std::string& file) { return SetBound(file, false); }

std::vector<std::string> Core::BoundFiles() const {
  std::shared_lock lk(bindings_mu_);
  std::vector<std::string> out;
  for (const auto& [file, b] : bindings_) {
    if (b.bound) out.push_back(file);
  }
  return out;
}

bool Core::WhileUnbound(const std::string& file, const std::function<void()>& fn) const {
  std::shared_lock lk(bindings_mu_);
  auto it = bindings_.find(file);
  if (it != bindings_.end() && it->second.bound) return false;
  fn();
  return true;
}

void Core::Forget(const std::string& file) {
  builtins_->CancelFor(file);
  {
    std::unique_lock lk(bindings_mu_);
    auto it = bindings_.find(file);
    if (it != bindings_.end() && it->second.bound) {
      it->second.bound = false;
      ++it->second.generation;
    }
    hub_.CloseChannel(file);
  }
  run_files_.Forget(file);
}

void Core::ForgetUnder(const std::string& folder) {
  builtins_->CancelUnder(folder);
  std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  for (const auto& file : BoundFiles()) {
    if (file == folder || file.starts_with(prefix)) Forget(file);
  }
  run_files_.ForgetUnder(folder);
}

bool Core::RelayBlockedByPolicy(const std::string& path) const {
  if (policy_.app_installed && policy_.app_installed(path)) return true;
  return policy_.relay_blocked_document && policy_.relay_blocked_document(path);
}

bool Core::BytesCarryAI(std::string_view bytes) const {
  if (!policy_.html_carries_ai) return false;
  return policy_.html_carries_ai(bytes.substr(0, std::min(bytes.size(), kAIWindow)));
}

bool Core::DocumentCarriesAI(const std::string& path) const {
  if (!policy_.html_carries_ai) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string buf(kAIWindow, '\0');
  in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
  if (in.bad()) return false;
  buf.resize(static_cast<size_t>(in.gcount()));
  return policy_.html_carries_ai(buf);
}

bool Core::RelayBlocked(const std::string& path) const {
  return HelpersBound(path) || RelayBlockedByPolicy(path) || DocumentCarriesAI(path);
}

bool Core::RelayBlockedFor(const std::string& path, std::string_view bytes) const {
  return HelpersBound(path) || RelayBlockedByPolicy(path) || (!bytes.empty() && BytesCarryAI(bytes));
}

bool Core::WhileRelayAllowed(const std::string& path, const std::function<void()>& fn) const {
  if (DocumentCarriesAI(path)) return false;
  std::shared_lock lk(bindings_mu_);
  auto it = bindings_.find(path);
  if ((it != bindings_.end() && it->second.bound) || RelayBlockedByPolicy(path)) return false;
  fn();
  return true;
}

}  // namespace fernwick::wire
