#include "app/platform/desktop_chooser.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/platform/portal_chooser.h"
#include "app/strings/texts.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"

namespace fernwick::app::platform {

namespace {

// A person may take their time; the desktop's dialog rule bounds it.
constexpr auto kDialogLimit = std::chrono::seconds(125);
constexpr int kDialogTimeout = 120;
constexpr size_t kOutputLimit = 64 * 1024;
// Picks refused for their extension before the chooser gives up.
constexpr int kMaxAsks = 20;

bool HasDisplay() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* d = std::getenv(v); d && *d) return true;
  return false;
}

}  // namespace

std::vector<std::string> ZenityArguments(ChooserPick pick, const std::vector<std::string>& extensions,
                                         const std::string& suggestedName) {
  std::vector<std::string> args = {"--file-selection", "--timeout=" + std::to_string(kDialogTimeout)};
  switch (pick) {
    case ChooserPick::folder: args.push_back("--directory"); break;
    case ChooserPick::program:
    case ChooserPick::file: break;
    case ChooserPick::destination:
      args.push_back("--save");
      args.push_back("--confirm-overwrite");
      // zenity's file selection takes no accept label of its own.
      args.push_back("--title=" + std::string(strings::Recover::title));
      args.push_back("--filename=" + suggestedName);
      break;
  }
  if (!extensions.empty()) {
    std::string filter = "--file-filter=";
    for (size_t i = 0; i < extensions.size(); ++i) filter += (i ? " " : "") + AnyCaseGlob(extensions[i]);
    args.push_back(filter);
  }
  return args;
}

DesktopChooser::DesktopChooser(loop::Loop& loop, bool portal, std::string zenity)
    : loop_(loop), zenity_(std::move(zenity)), useZenity_(!portal) {}

DesktopChooser::~DesktopChooser() {
  // A chooser still up ends with the app: the worker joins once it has.
  std::lock_guard lock(mu_);
  stopping_ = true;
  if (running_) (void)running_->Signal(SIGTERM);
}

DesktopChooser::Answer DesktopChooser::portal(ChooserPick kind, const std::vector<std::string>& extensions,
                                           const std::string& suggestedName) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return {true, std::nullopt};
  }
  PortalAnswer p = AskPortal(kind, extensions, suggestedName, kDialogLimit.count(), stopping_);
  if (p.answered) return {true, p.path};
  // No portal here: zenity from now on.
  useZenity_ = true;
  if (!HasDisplay()) return {};
  return run(ZenityArguments(kind, extensions, suggestedName));
}

DesktopChooser::Answer DesktopChooser::run(const std::vector<std::string>& args) {
  base::ProcessOptions o;
  o.argv = {zenity_};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.out = base::Stdio::kPipe;
  o.err = base::Stdio::kNull;
  std::unique_lock lock(mu_);
  if (stopping_) return {true, std::nullopt};
  auto p = base::Process::Start(o);
  if (!p) return {};
  running_ = &*p;
  lock.unlock();
  std::string out;
  const auto until = std::chrono::steady_clock::now() + kDialogLimit;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd fd{p->stdout_fd(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::read(p->stdout_fd(), buf, sizeof buf);
    if (n <= 0 || out.size() + static_cast<size_t>(n) > kOutputLimit) break;
    out.append(buf, static_cast<size_t>(n));
  }
  (void)p->Signal(SIGTERM);  // gone already unless it overran
  auto status = p->Wait();
  lock.lock();
  running_ = nullptr;
  // 0: a pick; 1: cancelled or closed; 5: its time ran out.
  if (!status || !status->ok()) return {true, std::nullopt};
  if (out.ends_with('\n')) out.pop_back();
  if (out.empty() || out.find('\n') != std::string::npos) return {true, std::nullopt};
  return {true, out};
}

void DesktopChooser::pick(ChooserPick kind, std::vector<std::string> extensions,
                         std::optional<std::vector<std::string>> exact, std::string suggestedName,
                         appmodel::PathDone done) {
  std::weak_ptr<int> alive = alive_;
  auto answer = [this, alive, done](std::optional<std::string> path) {
    loop_.Post([alive, done, path = std::move(path)] {
      if (alive.lock()) done(path);
    });
  };
  const bool added = worker_.Add([this, kind, extensions, exact, suggestedName, answer] {
    const auto args = ZenityArguments(kind, extensions, suggestedName);
    for (int ask = 0; ask < kMaxAsks; ++ask) {
      if (useZenity_ && !HasDisplay()) {
        std::fprintf(stderr, "%s\n", std::string(kNoChooserLine).c_str());
        return answer(std::nullopt);
      }
      Answer a = useZenity_ ? run(args) : portal(kind, extensions, suggestedName);
      if (!a.ran) {
        std::fprintf(stderr, "%s\n", std::string(kNoChooserLine).c_str());
        return answer(std::nullopt);
      }
      if (a.path) a.path = ChosenPath(*a.path);
      if (!a.path || !exact || HasListedExtension(*a.path, *exact)) return answer(a.path);
    }
    answer(std::nullopt);
  });
  if (!added) done(std::nullopt);  // picks already wait: this one is not asked
}

void DesktopChooser::choose(const std::optional<std::string>&, const model::HostSnapshot&, appmodel::PathDone done) {
  pick(ChooserPick::folder, {}, std::nullopt, "", std::move(done));
}

void DesktopChooser::chooseToTrust(const std::optional<std::string>&, const model::HostSnapshot&,
                                  appmodel::PathDone done) {
  pick(ChooserPick::folder, {}, std::nullopt, "", std::move(done));
}

void DesktopChooser::chooseFile(appmodel::PathDone done) {
  pick(ChooserPick::file, ChooserLists::open, ChooserLists::open, "", std::move(done));
}

void DesktopChooser::chooseFileToInstall(appmodel::PathDone done) {
  pick(ChooserPick::file, ChooserLists::install, ChooserLists::install, "", std::move(done));
}

void DesktopChooser::chooseProgram(appmodel::PathDone done) {
  pick(ChooserPick::program, {}, std::nullopt, "", std::move(done));
}

void DesktopChooser::chooseDestination(const std::string& suggestedName, appmodel::PathDone done) {
  pick(ChooserPick::destination, ChooserLists::save, std::nullopt, suggestedName, std::move(done));
}

}  // namespace fernwick::app::platform
