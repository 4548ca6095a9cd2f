#include "core/program/agent_host/agent_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/program/agent_host/agent_parts.h"
#include "lib/base/file_util.h"

namespace fernwick::flows {
namespace {

namespace fs = std::filesystem;

void Touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "<p>x</p>";
}

TEST(AgentFolderWalk, VisitsOnlyRegularDocumentsOutsideDotNames) {
  base::ScopedTempDir dir;
  const std::string root = dir.Sub("root");
  for (const char* rel : {"a.html", "b/Caps.HTML", "b/c/deep.fernwick", "notes.txt", ".dot.html", ".hidden/in.html",
                          "b/.x/in.html", "html", "z.html"}) {
    Touch(root + "/" + rel);
  }
  Touch(dir.Sub("outside/secret.html"));
  fs::create_symlink(root + "/a.html", root + "/link.html");
  fs::create_symlink(dir.Sub("outside"), root + "/linked-folder");
  fs::create_directories(root + "/folder.html");

  std::vector<std::string> seen;
  WalkAgentFolder(root, base::Context(), [] { return false; },
                  [&](const std::string& rel, const std::string& abs) {
                    EXPECT_EQ(abs, root + "/" + rel);
                    seen.push_back(rel);
                  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a.html", "b/Caps.HTML", "b/c/deep.fernwick", "z.html"}));

  // The stop test ends the whole walk; a root that is no folder gives nothing.
  seen.clear();
  WalkAgentFolder(root, base::Context(), [&] { return seen.size() >= 2; },
                  [&](const std::string& rel, const std::string&) { seen.push_back(rel); });
  EXPECT_EQ(seen, (std::vector<std::string>{"a.html", "b/Caps.HTML"}));
  for (std::string missing : {root + "/a.html", dir.Sub("none")}) {
    bool visited = false;
    WalkAgentFolder(missing, base::Context(), [] { return false; },
                    [&](const std::string&, const std::string&) { visited = true; });
    EXPECT_FALSE(visited) << missing;
  }
}

TEST(AgentError, DocumentRefusalsBecomeLaneFaults) {
  using agentlane::Fault;
  struct Case {
    access::Error in;
    Fault want;
  };
  auto plain = [](std::string_view text) { return access::Plain(base::Error(std::string(text))); };
  auto wrapped = [](std::string_view text) {
    return access::Plain(base::Error::Wrap("served: saving notes.html", base::Error(std::string(text))));
  };
  std::vector<Case> cases = {
      {plain(access::kNoApiRules), Fault::kNoAPIRules},
      {plain(access::kNoServedPatches), Fault::kNoPatches},
      {wrapped(access::kNotReachable), Fault::kNotReachable},
      {plain(access::kNotKept), Fault::kVersionNotKept},
      {plain(access::kTooLarge), Fault::kTooLarge},
      {wrapped(access::kNotComplete), Fault::kNotHTML},
      {access::Plain(base::Error::FromErrno("open /w/gone.html", ENOENT)), Fault::kNotFound},
      {plain("disk on fire"), Fault::kOther},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AgentError(c.in).fault, c.want) << c.in.err.message();
  }
  access::Error stale{access::Kind::kStale, base::Error(std::string(access::kStaleText))};
  stale.etag = "\"e2\"";
  stale.save_id = "op7";
  agentlane::Error s = AgentError(stale);
  EXPECT_EQ(s.fault, Fault::kStale);
  EXPECT_EQ(s.etag, "\"e2\"");
  EXPECT_EQ(s.save_id, "op7");

  access::Error rr{access::Kind::kReadRequired, base::Error(std::string(access::kReadRequiredText))};
  rr.etag = "\"e3\"";
  rr.message = "Read the data first.";
  rr.items = 2;
  rr.values = 5;
  rr.paths = {"rows.0", "rows.1"};
  agentlane::Error r = AgentError(rr);
  EXPECT_EQ(r.fault, Fault::kReadRequired);
  EXPECT_EQ(r.message, "Read the data first.");
  EXPECT_EQ(r.items, 2);
  EXPECT_EQ(r.values, 5);
  EXPECT_EQ(r.paths, rr.paths);

  access::Error data{access::Kind::kDataRefused, base::Error("bad")};
  data.status = 409;
  data.code = "";
  data.rules = true;
  data.message = "The rules do not parse.";
  agentlane::Error d = AgentError(data);
  EXPECT_EQ(d.fault, Fault::kData);
  EXPECT_EQ(d.status, 409);
  EXPECT_TRUE(d.rules);
  EXPECT_EQ(d.message, "The rules do not parse.");
}

}  // namespace
}  // namespace fernwick::flows
