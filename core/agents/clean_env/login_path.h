// The PATH of the person's login shell, learned once per process and used
// to look programs up and run them in place of this program's own PATH
// (which, started from a desktop launcher, often lacks the folders where
// agents are installed).
//
// The probe runs "$SHELL -l -c 'printf %s "$PATH"'" with a 3-second limit;
// a missing shell, a failure or a time-out gives the empty PATH, which is
// remembered too, so a slow shell is not asked again. Environments with the
// empty learned PATH are left as they are.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fernwick::runner {

using LoginPathProbe = std::function<std::string()>;

// Replaces the probe and forgets what was learned (tests).
void SetLoginPathProbe(LoginPathProbe probe);
// The default probe.
std::string ProbeLoginShellPath();

// This program's own environment with PATH set to the learned login PATH
// (learned on first use); the fresh form learns it again first.
std::vector<std::string> LoginEnv();
std::vector<std::string> RefreshLoginEnv();
// env (this program's own when absent) with PATH set to the learned login
// PATH: the first entry named PATH in any case is replaced, else one is
// appended.
std::vector<std::string> WithLoginPath(const std::optional<std::vector<std::string>>& env);
std::vector<std::string> WithFreshLoginPath(const std::optional<std::vector<std::string>>& env);

// This program's own environment, entries in their order.
std::vector<std::string> OwnEnv();

}  // namespace fernwick::runner
