// A running fernwick for the serving tests: documents opened on its command
// line or reached through trusted folders, plain requests to any of its
// sites, and a private X display whose question dialogs the tests answer
// by pressing their buttons.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/base/process.h"
#include "lib/base/xvfb_testing.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {

// An address the host sent the browser to, split in two.
struct SiteURL {
  std::string host;  // "slug.localhost:port"
  std::string path;  // "/notes/page.html"
};
SiteURL SplitURL(const std::string& url);

// A private Xvfb display and the zenity dialogs shown on it.
class PrivateDisplay {
 public:
  // Starts Xvfb on a free display; empty when this machine cannot give one,
  // with the reason in *why (a missing tool, or Xvfb that did not start).
  static std::unique_ptr<PrivateDisplay> Start(std::string* why = nullptr);
  ~PrivateDisplay();
  const std::string& name() const { return name_; }
  // The windows titled exactly title that are shown now.
  std::vector<std::string> Windows(const std::string& title) const;
  // Waits up to 20 s for a window titled title, focuses it and types keys
  // (xdotool key names, one per element); false when none showed or it did
  // not close. Only one such window may be shown at a time.
  bool Answer(const std::string& title, const std::vector<std::string>& keys);

 private:
  PrivateDisplay() = default;
  std::vector<std::string> Run(std::vector<std::string> argv) const;
  std::string name_;
  std::unique_ptr<base::XvfbDisplay> xvfb_;
};

// A stand-in for zenity, first on the host's PATH: each question records
// its arguments in ask.<pid> and waits until the test writes the exit code
// into "answer" (0 presses the allow button, 1 the deny button, 1 with a
// button's label an extra button), or until the test's folders are gone.
class StandInZenity {
 public:
  // Installs it for the host of f (before Launch).
  void Install(HostFolders& f);
  // Presses the button of every question from now on (until StopAnswering);
  // with a label, zenity's extra button of that label (code 1).
  void AnswerAll(int code, const std::string& button = "");
  void StopAnswering();
  // The arguments of every question asked so far, in the order asked.
  std::vector<std::vector<std::string>> Questions() const;
  // Waits up to 10 s until n questions were asked; true when exactly n were.
  bool WaitForQuestions(size_t n) const;

 private:
  std::string dir_;
};

// The title of the program's questions, and the keys of the read-access
// dialog's "Deny" (the default button) and "Allow" or "Allow once" buttons.
inline const std::string kDialogTitle = "Fernwick";
inline const std::vector<std::string> kPressDeny = {"Return"};
inline const std::vector<std::string> kPressAllow = {"Tab", "Return"};

class ServingTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // Writes home/rel (making its folders) and answers the absolute path.
  std::string Put(const std::string& rel, const std::string& bytes);
  // Records the person's allow of the document's current code (what the
  // answer "Allow for this HTML file" records), so its page may ask to read
  // beside itself.
  void AllowDocument(const std::string& path);
  // Starts the host with "--no-tray" and opens docs (absolute paths); extra_config
  // holds members added to config.json after the port. Waits until the
  // host runs and every document's address was announced.
  void Launch(const std::vector<std::string>& docs, const std::string& extra_config = "");
  // The address announced for the n-th document (0-based).
  SiteURL Opened(size_t n = 0) const { return opened_.at(n); }
  // The host of the site that serves the trusted folder home/rel.
  std::string TrustedSite(const std::string& rel);

  RawAnswer Get(const std::string& host, const std::string& target, const std::string& extra = "");
  // The whole answer as received (every header line as sent).
  std::string RawGet(const std::string& host, const std::string& target, const std::string& extra = "");
  // A same-origin POST with body.
  RawAnswer Post(const std::string& host, const std::string& target, const std::string& body,
                 const std::string& extra = "Sec-Fetch-Site: same-origin\r\n");
  // A page load of a registered document and its save token.
  std::string TokenOf(const SiteURL& page);
  // How many standard-error lines so far contain text.
  int Count(const std::string& text);

  HostFolders f;
  std::unique_ptr<HostProcess> host;
  int port = 0;

 private:
  std::vector<SiteURL> opened_;
};

// The whole first <html ...> start tag of page, "" when none.
std::string HTMLStartTag(const std::string& page);
// The value of attr in the first <html> start tag of page, "" when absent.
std::string StartTagAttr(const std::string& page, const std::string& attr);
// The request header lines of a resource fetched by a page at page_url.
std::string Subresource(const std::string& dest, const std::string& page_url);

}  // namespace fernwick::testing
