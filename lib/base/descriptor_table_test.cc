#include "lib/base/descriptor_table.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The kernel's size of this process's descriptor table ("FDSize").
int TableSize() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("FDSize:")) return std::stoi(line.substr(7));
  }
  return -1;
}

int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The table grows to the size asked for (within the limit on open files)
// and stays; no descriptor is left behind; asking for less than it holds
// changes nothing.
TEST(GrowDescriptorTable, GrowsTheTableAndLeavesNothingOpen) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int asked = static_cast<int>(std::min<rlim_t>(700, limit.rlim_cur));
  const int before = OpenDescriptors();
  base::GrowDescriptorTable(700);
  EXPECT_GE(TableSize(), asked);
  EXPECT_EQ(OpenDescriptors(), before);
  const int size = TableSize();
  base::GrowDescriptorTable(10);
  EXPECT_EQ(TableSize(), size);
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
