#include "tests/host/headless_browser.h"

#include <cstdlib>
#include <optional>

namespace fernwick::testing {

base::Result<base::Process> StartHeadlessChromium(const std::string& profile, const std::string& url,
                                                  const std::vector<std::string>& extra) {
  auto chromium = base::LookPath("chromium");
  if (!chromium) return base::Fail("chromium is not installed (scripts/setup installs it)");
  base::ProcessOptions o;
  o.argv = {*chromium, "--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
            "--user-data-dir=" + profile};
  o.argv.insert(o.argv.end(), extra.begin(), extra.end());
  o.argv.push_back(url);
  o.out = base::Stdio::kNull;
  o.err = base::Stdio::kNull;
  const char* tmpdir = std::getenv("TMPDIR");
  const std::optional<std::string> was = tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
  ::setenv("TMPDIR", profile.c_str(), 1);
  auto browser = base::Process::Start(o);
  was ? (void)::setenv("TMPDIR", was->c_str(), 1) : (void)::unsetenv("TMPDIR");
  return browser;
}

}  // namespace fernwick::testing
