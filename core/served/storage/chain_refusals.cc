#include "core/served/storage/chain_refusals.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

namespace fernwick::served {
namespace {

struct Noted {
  std::mutex mu;
  std::deque<ChainRefusal> refusals;  // guarded by mu, oldest first
  std::function<void(const ChainRefusal&)> listener;  // guarded by mu
};

Noted& Shared() {
  static Noted* noted = new Noted;  // (never destroyed: noted from any thread until the end)
  return *noted;
}

}  // namespace

void NoteChainRefused(const std::string& folder, const std::string& path, const std::string& text) {
  Noted& n = Shared();
  std::function<void(const ChainRefusal&)> tell;
  ChainRefusal r{folder, path, text};
  {
    std::lock_guard lk(n.mu);
    for (const ChainRefusal& e : n.refusals)
      if (e.folder == folder && e.path == path) return;
    if (n.refusals.size() >= kMaxChainRefusals) n.refusals.pop_front();
    n.refusals.push_back(r);
    tell = n.listener;
  }
  if (tell) tell(r);
}

std::vector<ChainRefusal> ChainRefusalsOf(const std::string& folder) {
  Noted& n = Shared();
  std::lock_guard lk(n.mu);
  std::vector<ChainRefusal> out;
  for (const ChainRefusal& e : n.refusals)
    if (e.folder == folder) out.push_back(e);
  return out;
}

void ForgetChainRefusals(const std::string& folder) {
  Noted& n = Shared();
  std::lock_guard lk(n.mu);
  std::erase_if(n.refusals, [&](const ChainRefusal& e) { return e.folder == folder; });
}

std::function<void(const ChainRefusal&)> SetChainRefusalListener(std::function<void(const ChainRefusal&)> listener) {
  Noted& n = Shared();
  std::lock_guard lk(n.mu);
  return std::exchange(n.listener, std::move(listener));
}

}  // namespace fernwick::served
