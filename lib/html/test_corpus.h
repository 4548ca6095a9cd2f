// For tests: the HTML inputs that corpus-wide properties are checked on: the
// hand-made pages in testdata/corpus and up to 80 HTML pages found under
// /usr/share/doc on this machine (sorted, so a machine gives the same set).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace html::testing {

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::filesystem::path TestdataDir() {
  const char* root = std::getenv("FW_SOURCE_DIR");
  std::filesystem::path base = root ? std::filesystem::path(root) / "lib/html"
                                    : std::filesystem::path(__FILE__).parent_path();
  return base / "testdata";
}

// (name, bytes) of every corpus page.
inline std::vector<std::pair<std::string, std::string>> CorpusPages() {
  std::vector<std::pair<std::string, std::string>> out;
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(TestdataDir() / "corpus")) files.push_back(e.path());
  std::vector<fs::path> found;
  std::error_code ec;
  if (fs::exists("/usr/share/doc", ec)) {
    for (auto it = fs::recursive_directory_iterator("/usr/share/doc", fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->is_regular_file(ec) && it->path().extension() == ".html") found.push_back(it->path());
    }
  }
  std::sort(found.begin(), found.end());
  if (found.size() > 80) found.resize(80);
  std::sort(files.begin(), files.end());
  files.insert(files.end(), found.begin(), found.end());
  for (const auto& f : files) out.emplace_back(f.string(), ReadFile(f));
  return out;
}

}  // namespace html::testing
