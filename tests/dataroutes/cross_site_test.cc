// In Chromium, a form on one opened page's site posts to another opened
// page's data interface: the write is refused before it reaches the site,
// and the page stays as it was.

#include <thread>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "tests/host/host_process.h"
#include "tests/host/headless_browser.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {
namespace {

constexpr std::string_view kOpenLine = "Opening in default browser: ";

TEST(CrossSite, AFormPostFromAnotherOpenedPagesSiteIsRefused) {
  HostFolders f;
  const int port = FreePort();
  f.WriteConfig("{\n  \"startOnLogin\": false,\n  \"port\": " + std::to_string(port) + "\n}");
  RecordOpens(f);
  ASSERT_TRUE(base::MkdirAll(f.home + "/a", 0700));
  ASSERT_TRUE(base::MkdirAll(f.home + "/b", 0700));
  const std::string target = f.home + "/a/notes.html";
  const std::string notes =
      "<!DOCTYPE html><html><head><script type=\"application/json\" data-rules-name=\"api\" "
      "data-rules-version=\"1\">{\"title\":\"h1\"}</script></head><body><h1>Hello</h1></body></html>";
  ASSERT_TRUE(base::WriteFile(target, notes));
  const std::string attacker_path = f.home + "/b/attacker.html";
  ASSERT_TRUE(base::WriteFile(attacker_path, "<!DOCTYPE html><html><body>placeholder</body></html>"));
  auto host = HostProcess::Start(f, {"--no-tray", target});
  ASSERT_TRUE(host->WaitForLine(std::string(kOpenLine)));
  // The second document reaches the running program as a second launch does.
  RunOutput second = RunFernwick(f, {"--no-tray", attacker_path});
  ASSERT_EQ(second.code, 0) << second.err;
  std::vector<std::string> urls;
  for (int i = 0; i < 200 && urls.size() < 2; ++i) {
    urls.clear();
    for (const auto& l : host->Lines())
      if (auto at = l.find(kOpenLine); at != std::string::npos) urls.push_back(l.substr(at + kOpenLine.size()));
    if (urls.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(urls.size(), 2u);
  const std::string& victim = base::Contains(urls[0], "notes.html") ? urls[0] : urls[1];
  const std::string& attacker = base::Contains(urls[0], "notes.html") ? urls[1] : urls[0];
  const std::string victim_site = victim.substr(0, victim.find('/', 7));
  ASSERT_NE(victim_site, attacker.substr(0, attacker.find('/', 7)));

  // The attacker's page posts a form whose plain-text body is valid JSON
  // into a frame; once the answer loaded there (a page of another origin,
  // so the frame's document is out of reach), it saves itself with a mark.
  const std::string form = R"(<!DOCTYPE html><html><body><iframe name="sink"></iframe>
<form method="post" enctype="text/plain" target="sink" action=")" +
                           victim_site + R"(/_/api/a/notes.html"><input name='{"title":"pwned","x":"' value='"}'></form>
<script>
const frame = document.querySelector("iframe");
frame.addEventListener("load", async () => {
  if (frame.contentDocument !== null) return;
  const root = document.documentElement;
  await fetch("/_/save/" + root.getAttribute("savetoken"), {method: "POST",
    headers: {"If-Match": root.getAttribute("documentetag")},
    body: "<!DOCTYPE html><html><body>" + ["form", "answered"].join("-") + "</body></html>"});
});
addEventListener("load", () => document.forms[0].submit());
</script></body></html>)";
  ASSERT_TRUE(base::WriteFile(attacker_path, form));

  base::ScopedTempDir profile("fw-chromium-");
  std::vector<std::string> flags;
  if (base::RunsAsRoot()) flags.push_back("--no-sandbox");
  auto browser = StartHeadlessChromium(profile.path(), attacker, flags);
  ASSERT_TRUE(browser) << browser.error().message();
  bool answered = false;
  for (int i = 0; i < 600 && !answered; ++i) {
    answered = base::Contains(base::ReadFile(attacker_path).value_or(""), "form-answered");
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  (void)browser->KillGroup(SIGKILL);
  (void)browser->Wait();
  ASSERT_TRUE(answered) << "the form's answer never loaded";
  // The victim's site never saw the write: it was refused before reaching it.
  EXPECT_FALSE(base::Contains(f.ReadLog(), "POST /_/api/")) << f.ReadLog();
  EXPECT_EQ(*base::ReadFile(target), notes);
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace fernwick::testing
