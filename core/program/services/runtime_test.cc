// Which runtime the environment names for background services.
#include "core/program/services/runtime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace fernwick::svchost {
namespace {

namespace fs = std::filesystem;

TEST(ResolveServiceRuntime, TakesTheFirstVariablesThatNameBothParts) {
  char tmpl[] = "/tmp/fernwick-svcenv-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  fs::create_directories(dir + "/with/app");
  fs::create_directories(dir + "/without/app");
  std::ofstream(dir + "/with/app/svc.cjs") << "// runner\n";
  struct Case {
    std::map<std::string, std::string> env;
    std::string node, script;  // both empty: no runner
  } cases[] = {
      {{}, "", ""},
      {{{"FERNWICK_SVC_NODE", "/n"}, {"FERNWICK_SVC_SCRIPT", "/s.cjs"}}, "/n", "/s.cjs"},
      // One of the pair alone counts for nothing.
      {{{"FERNWICK_SVC_NODE", "/n"}}, "", ""},
      {{{"FERNWICK_SVC_NODE", "/n"}, {"FERNWICK_SVC_CMD", "/m /r.cjs"}}, "/m", "/r.cjs"},
      {{{"FERNWICK_SVC_NODE", "/n"}, {"FERNWICK_SVC_SCRIPT", "/s.cjs"}, {"FERNWICK_SVC_CMD", "/m /r.cjs"}},
       "/n", "/s.cjs"},
      // Words split at runs of white space; a third word is ignored; one is not enough.
      {{{"FERNWICK_SVC_CMD", " \t/m   /r.cjs  --flag "}}, "/m", "/r.cjs"},
      {{{"FERNWICK_SVC_CMD", "node"}}, "", ""},
      // The sync service's command: svc.cjs beside its last word, when there.
      {{{"FERNWICK_SERVICE_CMD", "/usr/bin/node " + dir + "/with/app/main.cjs"}}, "/usr/bin/node",
       dir + "/with/app/svc.cjs"},
      {{{"FERNWICK_SERVICE_CMD", "/usr/bin/node " + dir + "/without/app/main.cjs"}}, "", ""},
      {{{"FERNWICK_SVC_CMD", "node"}, {"FERNWICK_SERVICE_CMD", "/usr/bin/node " + dir + "/with/app/main.cjs"}},
       "/usr/bin/node", dir + "/with/app/svc.cjs"},
  };
  for (const Case& c : cases) {
    auto got = ResolveServiceRuntime([&](const char* name) {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    });
    std::string shown;
    for (const auto& [k, v] : c.env) shown += k + "=" + v + " ";
    if (c.node.empty()) {
      ASSERT_FALSE(got) << shown;
      EXPECT_EQ(got.error().message(), "no service runner is installed");
    } else {
      ASSERT_TRUE(got) << shown << got.error().message();
      EXPECT_EQ(got->node, c.node) << shown;
      EXPECT_EQ(got->script, c.script) << shown;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace fernwick::svchost
