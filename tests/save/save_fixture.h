// A running fernwick with one opened page: its site address, the page's
// token and entity tag as served, and plain requests to its site.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/json/value.h"

#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {

class OpenedPage : public ::testing::Test {
 protected:
  // Writes home/notes/page.html with markup, starts the host on it and
  // serves the page once (token and entity tag). extra_config: more members
  // of config.json.
  void Start(const std::string& markup, const std::string& extra_config = "");
  void TearDown() override;
  // Stops the host, runs while_down (when set), starts it again on the same
  // port and checks that it opened the same address.
  void RestartHost(const std::function<void()>& while_down = {});

  // A request to the page's site; extra header lines end in "\r\n".
  RawAnswer Get(const std::string& target, const std::string& extra = "");
  RawAnswer Post(const std::string& target, const std::string& body, const std::string& extra = "");
  // POST /_/save/<token> with the page's own origin.
  RawAnswer Save(const std::string& body, const std::string& extra = "");
  // The bytes of the page on disk.
  std::string OnDisk() const;
  // Opens url in a headless chromium with a fresh profile until the page on
  // disk holds marker (at most three minutes), then ends the browser and answers the
  // bytes on disk. A missing or failing browser is a test failure.
  std::string OpenInChromiumUntil(const std::string& marker);
  // Runs the Node.js driver script with args and answers the one JSON value
  // it prints; a missing node, a failed run or other output is a test
  // failure and answers null.
  json::Value RunDriver(const std::string& script, const std::vector<std::string>& args,
                        std::chrono::seconds limit = std::chrono::seconds(240));
  // RunDriver for a driver that prints "restart" when its tabs are ready,
  // waits while the host restarts (RestartHost with while_down) and goes on
  // when told "go".
  json::Value RunDriverAcrossRestart(const std::string& script, const std::vector<std::string>& args,
                                     const std::function<void()>& while_down = {});

  HostFolders f;
  std::unique_ptr<HostProcess> host;
  int port = 0;
  std::string doc;        // the page's path
  std::string url;        // the address the browser was sent to
  std::string site_host;  // "slug.localhost:port"
  std::string token;      // the page's save token
  std::string etag;       // the entity tag it was served with
};

// Reads a child's output from fd into *buf until a whole line equal to
// want has come (at most 120 s between reads); false when it never does.
bool ReadLine(int fd, std::string* buf, const std::string& want);
// Appends the rest of a child's output from fd to *buf (at most 120 s
// between reads); false when it does not end.
bool ReadToEnd(int fd, std::string* buf);

// The value of attr in the first <html> start tag of page, "" when absent.
std::string HTMLAttr(const std::string& page, const std::string& attr);

}  // namespace fernwick::testing
