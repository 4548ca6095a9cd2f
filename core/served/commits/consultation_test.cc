#include "core/served/commits/consultation.h"

#include <gtest/gtest.h>

#include "core/shared/entity_tag/etag.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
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

TEST(DocumentSnapshot, OneDigestGivesTheChecksumAndTheFilesSha) {
  base::ScopedTempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    std::string encoding;
    bool logical;
  } cases[] = {
      {"a.html", "<html><body><p>a & <b></p></body></html>", "utf8", true},
      {"b.html", std::string("<p>\0</p>", 8), "base64", true},
      {"c.html", "\xff\xfe", "base64", false},
      {"d.txt", "plain", "utf8", false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(base::WriteFile(dir.Sub(c.name), c.bytes));
    auto snap = DocumentSnapshot(dir.path(), c.name, dir.Sub(c.name));
    ASSERT_TRUE(snap) << c.name << ": " << snap.error().message();
    const json::Value& s = *snap;
    EXPECT_TRUE(s["exists"].bool_value()) << c.name;
    EXPECT_EQ(s["checksum"].string(), specwire::Etag(c.bytes)) << c.name;
    EXPECT_EQ(s["fileSha256"].string(), base::Sha256Hex(c.bytes)) << c.name;
    EXPECT_EQ(s["bytes"]["encoding"].string(), c.encoding) << c.name;
    EXPECT_EQ(*DecodeBytesValue(s["bytes"]), c.bytes) << c.name;
    EXPECT_EQ(!s["logical"].IsNull(), c.logical) << c.name;
    EXPECT_TRUE(s["identity"].IsObject()) << c.name;
  }
  auto missing = DocumentSnapshot(dir.path(), "gone.html", dir.Sub("gone.html"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(*json::Write(*missing),
            R"({"exists":false,"checksum":null,"bytes":null,"fileSha256":null,"identity":null,"logical":null,"sidecar":null})");
}

}  // namespace
}  // namespace fernwick::commits
