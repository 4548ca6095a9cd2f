#include "tests/host/login_agents.h"

#include <filesystem>
#include <fstream>

namespace fernwick::testing {

namespace fs = std::filesystem;

std::string PutAgentsOnLoginPath(HostFolders& folders, const std::vector<std::string>& agents,
                                 const std::string& script) {
  const std::string bin = folders.root + "/agent-bin";
  fs::create_directories(bin);
  for (const auto& name : agents) {
    fs::create_symlink(std::string(FW_SOURCE_DIR) + "/tests/fake_agents/" + name, bin + "/" + name);
  }
  std::ofstream(bin + "/script.json") << script;
  const std::string shell = folders.root + "/login-shell";
  std::ofstream(shell) << "#!/bin/sh\nprintf %s " << bin << ":/usr/bin:/bin\n";
  fs::permissions(shell, fs::perms::owner_all);
  folders.extra_env["SHELL"] = shell;
  return bin;
}

}  // namespace fernwick::testing
