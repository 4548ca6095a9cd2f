#include "core/program/app_state/app.h"

#include <unistd.h>

#include "core/system/config/config.h"
#include "core/trust/questions/registry.h"
#include "core/system/log/logger.h"
#include "core/system/log/stderr_sink.h"
#include "core/system/platform/notify.h"
#include "lib/http/listener.h"

namespace fernwick::hoststate {

void Stderr(std::string_view text) {
  std::string line = "[fernwick] " + std::string(text) + "\n";
  (void)logging::StderrSink::Process().Write(line);
}

App::App() = default;
App::~App() = default;

void App::Log(std::string_view line) {
  if (rt && rt->logger) {
    rt->logger->Print(line);
  } else {
    Stderr(line);
  }
}

base::Status App::NotifyUser(const std::string& title, const std::string& body, const base::Context& ctx) {
  if (rt && rt->notify) return rt->notify(title, body);
  return platform::Notify(title, body, ctx);
}

void App::NoticeLater(std::string title, std::string body, std::string failure) {
  bool started = tasks.Go("notice", [this, title, body, failure](const base::Context& stop) {
    auto st = NotifyUser(title, body, stop);
    if (!st) Logf("{}: {}", failure, st.error().message());
  });
  if (!started) Logf("{}: the program is stopping or too many notices are waiting", failure);
}

void SaveConfig(App& a, std::string_view what) {
  auto st = a.rt->cfg->Save();
  if (!st) a.Logf("Could not save config after {}: {}", what, st.error().message());
}

void BoundPort::Close() {
  if (v4) v4->Close();
  if (v6) v6->Close();
  if (tunnel) tunnel->Close();
}

void HoldGate::Hold() {
  std::lock_guard lk(mu_);
  held_ = true;
}

void HoldGate::Release() {
  {
    std::lock_guard lk(mu_);
    held_ = false;
  }
  cv_.notify_all();
}

bool HoldGate::Wait(const base::Context& ctx) {
  {
    std::lock_guard lk(mu_);
    if (!held_) return true;
  }
  // Registered before taking the lock: the callback runs at once when ctx
  // has already ended, and it takes the lock itself.
  uint64_t id = ctx.OnDone([this] {
    std::lock_guard l(mu_);
    cv_.notify_all();
  });
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return !held_ || ctx.Done(); });
  bool released = !held_;
  lk.unlock();
  ctx.RemoveOnDone(id);
  return released;
}

}  // namespace fernwick::hoststate
