#include "core/served/control/commit_answer.h"

#include <gtest/gtest.h>

#include "core/served/control/api.h"
#include "lib/json/writer.h"

namespace fernwick::servedcontrol {
namespace {

// The answer as a value tree writes it: the form the text must keep.
std::string AsTree(const commits::CommitResult& res, const std::string& id) {
  auto text_or_null = [](const std::string& s) { return s.empty() ? json::Value() : json::Value(s); };
  json::Object o;
  o.Set("outcome", res.Outcome);
  o.Set("reason", text_or_null(res.Reason));
  o.Set("refusal", *RefusalValue(res.Refusal));
  o.Set("etag", text_or_null(res.Etag));
  o.Set("checksum", text_or_null(res.Checksum));
  o.Set("stored", res.Stored.empty() ? json::Value() : BytesValue(res.Stored));
  o.Set("content", res.Content.empty() ? json::Value() : BytesValue(res.Content));
  o.Set("opId", id);
  o.Set("cursor", res.Cursor);
  return *json::Write(json::Value(std::move(o)), json::GoOptions());
}

TEST(CommitAnswer, IsTheTextOfTheAnswerTree) {
  const std::string page = "<!DOCTYPE html><html><body><p>a & b \"q\" \\ \t\n\xE2\x80\xA8 \xC3\xA9</p></body></html>";
  commits::ServiceRefusal refusal{503, "unconfirmed", R"({"reason":"unconfirmed","retryable":true})",
                                  {{"Retry-After", "1"}}};
  struct Case {
    const char* name;
    commits::CommitResult res;
  };
  auto committed = [&](std::string stored, std::string content) {
    commits::CommitResult r;
    r.Outcome = "committed";
    r.Etag = "0123456789abcdef";
    r.Stored = std::move(stored);
    r.Content = std::move(content);
    r.Cursor = "fedcba9876543210:7";
    return r;
  };
  std::vector<Case> cases = {
      {"stored is the content", committed(page, page)},
      {"content composed with page state", committed(page, page + "<script>state</script>")},
      {"binary bytes go as base64", committed(std::string("a\0b", 3), std::string("a\0b", 3))},
      {"invalid UTF-8 goes as base64", committed("\xff\xfe<", "<html>")},
      {"no bytes", committed("", "")},
  };
  commits::CommitResult refused;
  refused.Outcome = "refused";
  refused.Reason = "unconfirmed";
  refused.Refusal = refusal;
  refused.Cursor = "fedcba9876543210:8";
  cases.push_back({"a refusal with its body and headers", refused});
  commits::CommitResult plain_refusal = refused;
  plain_refusal.Refusal = commits::ServiceRefusal{409, "changed", "", {}};
  plain_refusal.Checksum = "sum<>";
  cases.push_back({"a refusal without body or headers", plain_refusal});
  for (const Case& c : cases) {
    auto answer = CommitAnswer(c.res, "00112233445566778899");
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->Text(), AsTree(c.res, "00112233445566778899")) << c.name;
    EXPECT_EQ(answer->size(), answer->Text().size()) << c.name;
  }
}

// Bytes written ahead are used only where the answer carries those bytes.
TEST(CommitAnswer, BytesWrittenAheadStandForTheirBytesOnly) {
  commits::CommitResult r;
  r.Outcome = "committed";
  r.Stored = "<p>stored</p>";
  r.Content = "<p>content</p>";
  r.Cursor = "fedcba9876543210:9";
  for (const std::string& sent : {r.Stored.str(), r.Content.str(), std::string("<p>other</p>")}) {
    auto text = std::make_shared<std::string>();
    AppendBytesValue(text.get(), sent);
    KnownBytesValue known{sent, text};
    auto answer = CommitAnswer(r, "00112233445566778899", &known);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Text(), AsTree(r, "00112233445566778899")) << sent;
  }
  // The text written ahead is what stands for its bytes (a wrong one shows),
  // shared rather than copied; content equal to stored is the same piece.
  r.Content = r.Stored;
  KnownBytesValue marked{r.Stored.str(), std::make_shared<const std::string>(R"({"encoding":"utf8","data":"marked"})")};
  auto answer = CommitAnswer(r, "00112233445566778899", &marked);
  ASSERT_TRUE(answer);
  const std::string text = answer->Text();
  EXPECT_NE(text.find(R"("stored":{"encoding":"utf8","data":"marked"},"content":{"encoding":"utf8","data":"marked"})"),
            std::string::npos)
      << text;
  size_t shared = 0;
  for (const auto& piece : answer->pieces) shared += piece == marked.text ? 1 : 0;
  EXPECT_EQ(shared, 2u);
}

TEST(CommitAnswer, ARefusalBodyThatIsNotJSONFails) {
  commits::CommitResult r;
  r.Outcome = "refused";
  r.Refusal = commits::ServiceRefusal{409, "changed", "{not json", {}};
  EXPECT_FALSE(CommitAnswer(r, "00112233445566778899"));
}

}  // namespace
}  // namespace fernwick::servedcontrol
