#include "lib/base/journaled.h"

#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace base {
namespace {

constexpr long kExt4Magic = 0xEF53;  // ext2, ext3 and ext4 alike
constexpr long kXfsMagic = 0x58465342;

std::mutex g_journals_mu;
std::vector<std::pair<uint64_t, bool>> g_journals_known;  // guarded by g_journals_mu
std::optional<bool> g_journals_test_answer;               // guarded by g_journals_mu

// An ext file system journals when the kernel runs a journal for its block
// device (listed by the device's name in /proc/fs/jbd2).
bool ExtJournals(uint64_t dev) {
  auto target = base::ReadLink(fmt::format("/sys/dev/block/{}:{}", major(dev), minor(dev)));
  if (!target || target->empty()) return false;
  const std::string name = base::filepath::Base(*target);
  auto journals = base::ListDir("/proc/fs/jbd2");
  if (!journals) return false;
  for (const auto& e : *journals)
    if (e.name.size() > name.size() && e.name.starts_with(name) && e.name[name.size()] == '-') return true;
  return false;
}

bool JournalsAt(uint64_t dev, const std::string& path) {
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return false;
  if (fs.f_type == kXfsMagic) return true;
  return fs.f_type == kExt4Magic && ExtJournals(dev);
}

}  // namespace

bool JournalsGlobally(uint64_t dev, const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(g_journals_mu);
    if (g_journals_test_answer) return *g_journals_test_answer;
    for (const auto& [d, journals] : g_journals_known)
      if (d == dev) return journals;
  }
  const bool journals = JournalsAt(dev, path);
  std::lock_guard<std::mutex> lock(g_journals_mu);
  for (const auto& [d, known] : g_journals_known)
    if (d == dev) return known;
  if (g_journals_known.size() < kJournalsKept) g_journals_known.emplace_back(dev, journals);
  return journals;
}

void SetJournalsGloballyForTest(std::optional<bool> answer) {
  std::lock_guard<std::mutex> lock(g_journals_mu);
  g_journals_test_answer = answer;
}

}  // namespace base
