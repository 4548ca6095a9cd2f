#include "core/commits/consultation.h"

#include <gtest/gtest.h>

#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::commits {
namespace {

TEST(ServiceAnswer, KeysOfTheWrongTypeMakeTheServiceUnavailable) {
  struct Case {
    std::string body;
    bool ok;
  } cases[] = {
      {R"({"decision":"proceed","logical":{"encoding":"utf8","data":"x"},"reservation":null,"extra":[1]})", true},
      {R"({"pending":"yes"})", false},
      {R"({"artifacts":{}})", false},
      {R"({"artifacts":[1]})", false},
      {R"({"status":"409"})", false},
      {R"({"status":1.5})", false},
      {R"({"headers":{"X":1}})", false},
      {R"({"logical":"text"})", false},
      {R"({"ok":1})", false},
      {R"([])", false},
  };
  for (const Case& c : cases) {
    auto a = DecodeServiceAnswer(*json::Read(c.body));
    EXPECT_EQ(a.has_value(), c.ok) << c.body;
    if (!a) {
      EXPECT_TRUE(servicelink::IsServiceUnavailable(a.error())) << c.body;
    }
  }
  auto a = DecodeServiceAnswer(*json::Read(R"({"headers":{"B":"2","A":"1"},"status":409,"code":"c","body":{"x":1}})"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->headers, (std::vector<std::pair<std::string, std::string>>{{"B", "2"}, {"A", "1"}}));
  EXPECT_EQ(a->status, 409);
  EXPECT_EQ(*json::Write(a->body), R"({"x":1})");
}

TEST(ServiceAnswer, BytesValuesAndAbortReasons) {
  EXPECT_EQ(*json::Write(BytesValue(std::string("a\0b", 3))), R"({"encoding":"base64","data":"YQBi"})");
  EXPECT_EQ(*json::Write(TextValue("<a>"), json::GoNoHtmlOptions()), R"({"encoding":"utf8","data":"<a>"})");
  EXPECT_EQ(*DecodeBytesValue(*json::Read(R"({"encoding":"base64","data":"YQBi"})")), std::string("a\0b", 3));
  EXPECT_EQ(DecodeBytesValue(*json::Read(R"({"encoding":"hex","data":"00"})")).error().message(),
            "unknown byte encoding: hex");
  EXPECT_TRUE(DecodeBytesValue(*json::Read(R"({"encoding":"base64","data":"!"})"))
                  .error()
                  .message()
                  .starts_with("bytes are not valid base64: "));
  EXPECT_EQ(AbortReason(base::Error(std::string(servicelink::kServiceUnavailable), servicelink::kServiceUnavailable)),
            "deadline");
  EXPECT_EQ(AbortReason(base::Error("service epoch changed: 0123456789abcdef", servicelink::kServiceEpochCode)),
            "epoch");
  EXPECT_EQ(AbortReason(base::Error("admit: unknown decision \"x\"")), "failed");
  const ServiceRefusal r = RetryableRefusal("unconfirmed");
  EXPECT_EQ(r.Status, 503);
  EXPECT_EQ(r.Body, R"({"reason":"unconfirmed","retryable":true})");
  EXPECT_EQ(r.Headers, (std::vector<std::pair<std::string, std::string>>{{"Retry-After", "1"}}));
}

}  // namespace
}  // namespace fernwick::commits
