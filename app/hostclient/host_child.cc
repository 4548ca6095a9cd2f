#include "app/hostclient/host_child.h"

#include <unistd.h>

#include "app/hostclient/bootstrap.h"
#include "app/hostclient/environment.h"

namespace fernwick::app::hostclient {

std::unique_ptr<HostChild> HostChild::launch(const HostLaunch& launch, std::function<void()> wake) {
  auto secret = RandomSecret();
  if (!secret) return nullptr;
  base::ProcessOptions o;
  o.argv.push_back(launch.binary);
  o.argv.insert(o.argv.end(), launch.arguments.begin(), launch.arguments.end());
  o.env = ChildEnvironment(launch.environment);
  o.in = base::Stdio::kPipe;
  o.out = base::Stdio::kPipe;
  o.err = base::Stdio::kPipe;
  auto process = base::Process::Start(o);
  if (!process) return nullptr;
  std::unique_ptr<HostChild> child(new HostChild());
  child->process_ = std::move(*process);
  child->pid_ = child->process_.pid();
  child->secret_ = *std::move(secret);
  child->wake_ = std::move(wake);
  HostChild* self = child.get();
  child->stdout_ = std::make_unique<HostPipeDrain>(child->process_.stdout_fd(), HostPipeDrain::kLimit, false,
                                                   [self] { self->Wake(); });
  child->stderr_ = std::make_unique<HostPipeDrain>(child->process_.stderr_fd(), HostPipeDrain::kLimit, true,
                                                   [self] { self->Wake(); }, launch.stderrCopy);
  child->watch_ = std::make_unique<ExitWatch>(child->pid_, child->process_.DupExitFd(), [self] { self->Wake(); });
  // A core that is already gone fails the write; the wait for its line decides.
  (void)child->process_.WriteStdin(BootstrapText(child->secret_));
  return child;
}

HostChild::~HostChild() {
  watch_.reset();
  stdout_.reset();
  stderr_.reset();
}

void HostChild::Wake() {
  if (!wakePending_.exchange(true) && wake_) wake_();
}

bool HostChild::running() {
  if (status_) return false;
  auto ended = process_.Ended();
  if (ended && !*ended) return true;
  auto st = process_.Wait();
  status_ = !st ? -1 : st->signal != 0 ? st->signal : st->code;
  return false;
}

void HostChild::signal(int sig) {
  if (!status_) (void)process_.Signal(sig);
}

void HostChild::closeStdin() {
  if (stdinClosed_) return;
  stdinClosed_ = true;
  process_.CloseStdin();
}

}  // namespace fernwick::app::hostclient
