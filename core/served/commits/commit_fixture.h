// A served folder with a commit host over it and hooks that record what they
// are told, shared by the commit host's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/served/commits/commit_host.h"
#include "core/served/storage/consent.h"
#include "core/served/storage/version_files.h"
#include "core/served/storage/version_name.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::commits::testing {

// Hooks that keep every guard request, notice and broadcast.
class RecordingHooks : public CommitHooks {
 public:
  void RunDataLossGuard(const DataLossGuardArgs& args) override { guard.push_back(args); }
  void Notify(const std::string& /*name*/, const LiveNotification& note) override { notes.push_back(note); }
  void Broadcast(const std::string& /*name*/, const std::string& /*html*/, const std::string& sender,
                 const std::string& /*lane*/) override {
    broadcasts.push_back(sender);
  }
  std::vector<DataLossGuardArgs> guard;
  std::vector<LiveNotification> notes;
  std::vector<std::string> broadcasts;
};

class CommitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    home = tmp.path();
    site = home + "/site";
    ASSERT_TRUE(base::MkdirAll(site, 0755));
    served::ConsentPolicy policy;
    policy.trust.home = home;
    registry = std::make_shared<served::ConsentRegistry>(site, policy);
    hooks = std::make_shared<RecordingHooks>();
    host = std::make_unique<CommitHost>(site, "root-" + std::to_string(++serial), registry, hooks, nullptr);
  }

  std::string Path(const std::string& name) const { return site + "/" + name; }
  std::string Read(const std::string& name) const { return base::ReadFile(Path(name)).value_or("<missing>"); }
  void Put(const std::string& name, const std::string& bytes) const {
    ASSERT_TRUE(base::MkdirAll(base::filepath::Dir(Path(name)), 0755));
    ASSERT_TRUE(base::WriteFile(Path(name), bytes));
  }
  // The contents of a page's versions, newest first (once the version its
  // last save keeps after the answer is kept, as any reader of the history
  // waits for it).
  std::vector<std::string> Versions(const std::string& name) const {
    served::PackagePathLocks().AwaitTail(Path(name));
    std::vector<std::string> out;
    for (const auto& v : served::ListVersions(site + "/.corvanta/versions/" + served::BackupSiteName(name)))
      out.push_back(base::ReadFile(v.Full).value_or("<unreadable>"));
    return out;
  }

  CommitRequest Request(std::string kind, std::string name, std::string bytes) const {
    CommitRequest r;
    r.Kind = std::move(kind);
    r.Name = std::move(name);
    r.Bytes = std::move(bytes);
    r.Text = true;
    return r;
  }

  static inline int serial = 0;
  base::ScopedTempDir tmp;
  std::string home, site;
  std::shared_ptr<served::ConsentRegistry> registry;
  std::shared_ptr<RecordingHooks> hooks;
  std::unique_ptr<CommitHost> host;
};

// A page whose data is a title and a list of items.
inline std::string ListPage(const std::string& title, const std::vector<std::string>& items) {
  std::string lis;
  for (size_t i = 0; i < items.size(); ++i)
    lis += "  <li data-id=\"" + std::to_string(i + 1) + "\">" + items[i] + "</li>\n";
  return "<!DOCTYPE html>\n<html><head><title>t</title>\n"
         "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
         "{\"title\": \"h1\", \"todos\": [\"#todos li\", {\"id\": \"@data-id\", \"text\": \".\"}]}</script>\n"
         "</head>\n<body>\n<h1>" +
         title + "</h1>\n<ul id=\"todos\">\n" + lis + "</ul>\n</body></html>\n";
}

// A block-editor page of revision rev; live adds its live script.
inline std::string EditorPage(const std::string& rev, bool live, const std::string& text = "hi") {
  std::string script = live ? "<script type=\"application/json\" wisp=\"live\" merge=\"blockeditor\">"
                              "{\"v\":1,\"y\":{\"doc\":\"AAE=\"}}</script>\n"
                            : "";
  return "<!doctype html>\n<html><head><title>t</title></head>\n<body>\n" + script +
         "<article data-blockeditor data-rev=\"" + rev + "\"><p>" + text + "</p></article>\n</body></html>\n";
}

}  // namespace fernwick::commits::testing
