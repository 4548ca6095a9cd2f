// Installed apps seeded by hand into a core's folders: the store record, a
// desktop entry at its launcher path and the document; a core started over
// them with the stand-in window as its window child.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/json/value.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {

struct SeedApp {
  std::string id;
  std::string name;
  std::string document;  // absolute
  std::string address;   // "" leaves it to the core
  std::string owner = "yours";
  std::vector<std::string> reach;  // what its accepted code reaches
};

// Writes the store with these records (and a launcher file for each).
void SeedApps(const HostFolders& f, const std::vector<SeedApp>& apps);
// Writes a file, making its folders.
void WriteFile(const std::string& path, const std::string& text);
// The whole content of a file ("" when it cannot be read).
std::string Slurp(const std::string& path);
// The JSON value of text (null when it is not JSON).
json::Value ParseJSON(const std::string& text);
// The window key of an app, as its window sends it in its "wisp-window"
// cookie (the configuration's window secret made first when missing).
std::string WindowKeyOf(const HostFolders& f, const std::string& id);
// The address the store gives an install id now ("" when none).
std::string StoredAddress(const HostFolders& f, const std::string& id);
// Polls until check holds (at most limit).
bool Eventually(const std::function<bool()>& check, std::chrono::seconds limit = std::chrono::seconds(20));

// A core in f on a free port, with the stand-in window as window child.
struct AppCore {
  std::unique_ptr<HostProcess> host;
  int port = 0;
  // "<address>.localhost:<port>".
  std::string Host(const std::string& address) const;
  RawAnswer Get(const std::string& host, const std::string& target, const std::string& extra = "") const;
};
// port 0: a free one.
AppCore StartAppCore(HostFolders& f, const std::string& extra_config = "", int port = 0);

// The lines the stand-in window wrote so far.
std::vector<json::Value> WindowRecords(const HostFolders& f);

}  // namespace fernwick::testing
