#include "lib/base/descriptor_table.h"

#include <gtest/gtest.h>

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

// The table grows to the size asked for and stays; no descriptor is left
// behind; asking for less than it holds changes nothing.
TEST(GrowDescriptorTable, GrowsTheTableAndLeavesNothingOpen) {
  const int before = OpenDescriptors();
  base::GrowDescriptorTable(700);
  EXPECT_GE(TableSize(), 700);
  EXPECT_EQ(OpenDescriptors(), before);
  const int size = TableSize();
  base::GrowDescriptorTable(10);
  EXPECT_EQ(TableSize(), size);
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
