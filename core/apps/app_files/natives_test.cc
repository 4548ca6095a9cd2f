#include "core/apps/app_files/natives.h"

#include <gtest/gtest.h>

#include <thread>

namespace fernwick::appfiles {
namespace {

TEST(Natives, AChooserTakesTheWindowsAnswer) {
  Natives n;
  auto slot = n.Open("3.1");
  std::optional<std::string> path;
  std::thread answer([&] { n.Answer("3.1", R"({"path":"/home/p/Projects"})"); });
  ASSERT_TRUE(slot->Wait(base::Background(), &path));
  answer.join();
  EXPECT_EQ(path, "/home/p/Projects");
  // Cancelled, null and undecodable answers carry no path.
  for (const char* value : {"null", "", "{\"path\":3}", "[\"/x\"]", "{}"}) {
    n.Answer("3.1", value);
    path = "unset";
    ASSERT_TRUE(slot->Wait(base::Background(), &path)) << value;
    EXPECT_EQ(path, std::nullopt) << value;
  }
}

TEST(Natives, AnswersNobodyWaitsForAreDropped) {
  Natives n;
  n.Answer("nobody", R"({"path":"/x"})");
  auto slot = n.Open("3.2");
  n.Answer("3.2", R"({"path":"/first"})");
  n.Answer("3.2", R"({"path":"/second"})");  // the slot holds one
  std::optional<std::string> path;
  ASSERT_TRUE(slot->Wait(base::Background(), &path));
  EXPECT_EQ(path, "/first");
  n.Remove("3.2", slot);
  n.Answer("3.2", R"({"path":"/late"})");
  base::Context ended = base::WithCancel(base::Background());
  ended.Cancel();
  EXPECT_FALSE(slot->Wait(ended, &path));
}

}  // namespace
}  // namespace fernwick::appfiles
