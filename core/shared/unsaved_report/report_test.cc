#include "core/shared/unsaved_report/report.h"

#include <gtest/gtest.h>

#include <string>

namespace fernwick::unsavedreport {
namespace {

enum Want { kAccepted, kFirst, kSecond };

TEST(Read, Cases) {
  const std::string tab64 = "aZ09-_" + std::string(58, 'x');
  const std::string tab65 = tab64 + "y";
  struct Case {
    std::string body;
    Want want;
  } cases[] = {
      {R"({"tab":")" + tab64 + R"(","seq":1,"unsaved":false})", kAccepted},
      {R"({"tab":"t","seq":9223372036854775807,"unsaved":true,"frozen":true,"other":[1]})", kAccepted},
      {R"({"TAB":"t","Seq":1,"UNSAVED":true})", kAccepted},  // keys match as the codec matches fields
      {R"({"tab":"t","seq":1,"unsaved":true} trailing bytes are not read)", kAccepted},
      {R"({"tab":"t","seq":1,"unsaved":true,"frozen":null})", kAccepted},
      // Broken rules of the fields.
      {R"({"tab":")" + tab65 + R"(","seq":1,"unsaved":false})", kSecond},
      {R"({"tab":"","seq":1,"unsaved":false})", kSecond},
      {R"({"tab":"a.b","seq":1,"unsaved":false})", kSecond},
      {R"({"tab":"a b","seq":1,"unsaved":false})", kSecond},
      {R"({"tab":"é","seq":1,"unsaved":false})", kSecond},
      {R"({"seq":1,"unsaved":false})", kSecond},
      {R"({"tab":"t","seq":0,"unsaved":false})", kSecond},
      {R"({"tab":"t","seq":-3,"unsaved":false})", kSecond},
      {R"({"tab":"t","unsaved":false})", kSecond},
      {R"({"tab":"t","seq":1})", kSecond},
      {R"({"tab":"t","seq":1,"unsaved":null})", kSecond},
      {"null", kSecond},
      // Not a report.
      {R"({"tab":"t","seq":"1","unsaved":false})", kFirst},
      {R"({"tab":"t","seq":1.5,"unsaved":false})", kFirst},
      {R"({"tab":"t","seq":99999999999999999999,"unsaved":false})", kFirst},
      {R"({"tab":"t","seq":1,"unsaved":"yes"})", kFirst},
      {R"({"tab":7,"seq":1,"unsaved":true})", kFirst},
      {R"({"tab":"t","seq":1,"unsaved":true,"frozen":1})", kFirst},
      {R"([{"tab":"t","seq":1,"unsaved":true}])", kFirst},
      {"", kFirst},
      {"   \n", kFirst},
      {R"({"tab":"t","seq":1,)", kFirst},
      {"\"text\"", kFirst},
  };
  for (const Case& c : cases) {
    base::Result<Report> r = Read(c.body);
    switch (c.want) {
      case kAccepted:
        EXPECT_TRUE(r.has_value()) << c.body << ": " << r.error().message();
        break;
      case kFirst:
        ASSERT_FALSE(r.has_value()) << c.body;
        EXPECT_EQ(r.error().message(), kNotAReport) << c.body;
        break;
      case kSecond:
        ASSERT_FALSE(r.has_value()) << c.body;
        EXPECT_EQ(r.error().message(), kBadFields) << c.body;
        break;
    }
  }
}

TEST(Read, GivesTheFields) {
  base::Result<Report> r = Read(R"({"tab":"tab_1","seq":42,"unsaved":true,"frozen":true})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->tab, "tab_1");
  EXPECT_EQ(r->seq, 42);
  EXPECT_TRUE(r->unsaved);
  EXPECT_TRUE(r->frozen);
  r = Read(R"({"tab":"t","seq":1,"unsaved":false})");
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->unsaved);
  EXPECT_FALSE(r->frozen);
}

TEST(Read, OnlyTheFirst1024BytesAreRead) {
  const std::string report = R"({"tab":"t","seq":1,"unsaved":true})";
  // Padding inside the value puts its closing brace at byte 1024 or 1025.
  auto padded = [&](size_t end) {
    std::string body = report.substr(0, report.size() - 1);
    body += std::string(end - report.size(), ' ');
    body += '}';
    return body;
  };
  std::string ends_at_limit = padded(kMaxBodyBytes);
  ASSERT_EQ(ends_at_limit.size(), kMaxBodyBytes);
  EXPECT_TRUE(Read(ends_at_limit).has_value());
  EXPECT_TRUE(Read(ends_at_limit + std::string(5000, 'z')).has_value());

  std::string runs_past = padded(kMaxBodyBytes + 1);
  base::Result<Report> r = Read(runs_past);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), kNotAReport);
}

}  // namespace
}  // namespace fernwick::unsavedreport
