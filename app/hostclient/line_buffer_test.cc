#include "app/hostclient/line_buffer.h"

#include <gtest/gtest.h>

namespace fernwick::app::hostclient {
namespace {

using Lines = std::vector<std::string>;

TEST(HostLineBuffer, SplitsAtLineFeedsAndDropsOneCarriageReturn) {
  HostLineBuffer b;
  EXPECT_EQ(b.append("a\r\nb"), Lines{"a"});
  EXPECT_EQ(b.buffer(), "b");
  EXPECT_EQ(b.append("c\n\n"), Lines{"bc"});  // the empty line is dropped
  EXPECT_EQ(b.append("\r\n"), Lines{});
  EXPECT_EQ(b.append("x\r\r\ny"), Lines{"x\r"});  // only one carriage return goes
  EXPECT_EQ(b.finish(), "y");
  EXPECT_EQ(b.append("d\r"), Lines{});
  EXPECT_EQ(b.finish(), "d");
  EXPECT_EQ(b.finish(), std::nullopt);
  EXPECT_EQ(b.append("\r"), Lines{});
  EXPECT_EQ(b.finish(), std::nullopt);
}

TEST(HostLineBuffer, LinesSplitAcrossManyAppends) {
  HostLineBuffer b;
  const std::string stream = "first line\r\nsecond\n\nthird\r\n";
  Lines got;
  for (char c : stream) {
    for (auto& l : b.append(std::string_view(&c, 1))) got.push_back(l);
  }
  EXPECT_EQ(got, (Lines{"first line", "second", "third"}));
  EXPECT_EQ(b.buffer(), "");
}

}  // namespace
}  // namespace fernwick::app::hostclient
