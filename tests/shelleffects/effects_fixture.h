// A core under a stand-in desktop app, with the helpers the effect tests
// share: settings written before the start, actions, refusals, the log, and
// a page's save token and requests on its own site.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "lib/json/value.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"
#include "tests/shell/shell_app.h"

namespace fernwick::testing {

class ShellEffects : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the core with the settings fields given (a port is added first).
  void Start(const std::string& fields = "");
  // A folder under home, made.
  std::string Folder(const std::string& rel);
  // A file under home with text, its folders made.
  std::string Put(const std::string& rel, const std::string& text);
  // One "workspaceFolders" entry with the folder's identity now.
  static std::string Entry(const std::string& id, const std::string& path);
  // Runs an action; limit_ms bounds the wait for its answer.
  RawAnswer Act(const std::string& type, const std::string& args, int limit_ms = 15000);
  // The refusal of a 409 answer.
  json::Value Refused(const RawAnswer& a);
  json::Value Settings();
  // The desktop app's snapshot.
  json::Value Snapshot();
  // Waits for the first pending question of the snapshot that fits; the
  // question (null when none came within 20 s).
  json::Value WaitRequest(const std::function<bool(const json::Value&)>& fits);
  // Answers a pending question as the snapshot showed it.
  RawAnswer AnswerRequest(const json::Value& request, const std::string& answer);
  // Waits for the install question and answers it; the question as the
  // snapshot showed it (null when none came).
  json::Value AnswerInstall(const std::string& answer);
  // Waits until the core's log has a line containing text.
  bool LogHas(const std::string& text);
  // The next event of the stream with the type (null when none came).
  json::Value NextEvent(const std::string& type);
  // A page request on a site host, as a browser sends it.
  RawAnswer Page(const std::string& host, const std::string& target);
  // The save token in a served page ("" when none).
  static std::string TokenOf(const std::string& page);
  // A POST to a page's own site, as its script sends it.
  RawAnswer PagePost(const std::string& host, const std::string& target, const std::string& type,
                     const std::string& body);
  // Opens a document as the person: the address the app is sent.
  std::string Open(const std::string& path);
  // The host of a trusted folder's own site.
  std::string SiteHost(const std::string& folder);

  HostFolders f_;
  std::string opened_;
  std::unique_ptr<ShellApp> app_;
  std::unique_ptr<EventStream> events_;
  int n_ = 0;
};

}  // namespace fernwick::testing
