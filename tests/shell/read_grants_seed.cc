#include "tests/shell/read_grants_seed.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/trust/code_identity/codeset.h"
#include "core/trust/tiers/store.h"
#include "lib/base/crypto.h"
#include "lib/base/time_format.h"

namespace fernwick::testing {

namespace fs = std::filesystem;

SeededReadGrants SeedReadGrants(HostFolders& f) {
  SeededReadGrants s;
  s.port = FreePort();
  auto put = [&](const std::string& rel) {
    std::string p = f.home + "/" + rel;
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p) << "<html><body>x</body></html>";
    return p;
  };
  s.one = put("a/one.html");
  s.two = put("b/two.html");
  s.lib = f.home + "/lib";
  fs::create_directories(s.lib);
  f.WriteConfig(fmt::format(
      "{{\"startOnLogin\":false,\"port\":{},\"siteSlugs\":{{\"{}\":\"fernwick7\",\"{}\":\"fernwick8\"}}}}", s.port,
      s.one, s.two));
  const std::string today = base::FormatRFC3339(std::chrono::system_clock::now()).substr(0, 10);
  auto site = [&](const std::string& doc, const std::string& slug, const std::string& token) {
    return fmt::format(
        "{{\"key\":\"{0}\",\"slug\":\"{1}\",\"anchor\":\"{2}\",\"trusted\":false,\"files\":[{{\"path\":\"{0}\","
        "\"via\":1,\"token\":\"{3}\",\"used\":\"{4}\"}}],\"grantedRoots\":[\"{5}\"]}}",
        doc, slug, fs::path(doc).parent_path().string(), token, today, s.lib);
  };
  fs::create_directories(f.config_dir);
  // Both documents were allowed: only an allowed page's site gets its grants back.
  auto store = tier::Store::Open(f.config_dir + "/trust");
  if (!store) {
    s.error = "trust store: " + store.error().message();
    return s;
  }
  for (const std::string& doc : {s.one, s.two}) {
    if (auto allowed = store->Allow(doc, tier::BoundCode(*codeset::Of("<html><body>x</body></html>"))); !allowed) {
      s.error = "allow " + doc + ": " + allowed.error().message();
      return s;
    }
  }
  std::ofstream(f.config_dir + "/save-tokens.json")
      << fmt::format("{{\"schema\":1,\"port\":{},\"sites\":[{},{}]}}", s.port,
                     site(s.one, "fernwick7", std::string(43, 'A')), site(s.two, "fernwick8", std::string(42, 'B') + "A"));
  for (const std::string& key : {s.one, s.two}) {
    s.ids.push_back(base::Sha256Hex(key + std::string(1, '\0') + s.lib).substr(0, 16));
  }
  std::sort(s.ids.begin(), s.ids.end());
  return s;
}

}  // namespace fernwick::testing
