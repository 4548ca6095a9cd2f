#include "core/apps/app_files/quoted_size.h"

#include <gtest/gtest.h>

#include "core/apps/worker/protocol.h"

namespace fernwick::appfiles {
namespace {

TEST(QuotedSize, CountsWhatTheProtocolWrites) {
  const std::vector<std::string> texts = {
      "",          "plain",         "a\"b\\c",        "\n\t\r\b\f",   std::string("\x01\x1f\0", 3),
      "<a & b>",   "ünïcødé",       "\xe2\x80\xa8\xe2\x80\xa9", "\xff\xfe", "\xe0\x80\x80",
      "\xed\xa0\x80", "\xf0\x9f\x98\x80", "\xf0\x9f\x98", "mixed \x7f \xc3\xa9 \x05"};
  for (const std::string& t : texts) EXPECT_EQ(QuotedSize(t), appworker::JSONString(t).size()) << t;
}

}  // namespace
}  // namespace fernwick::appfiles
