// The JSON-lines record rules and the reading of a whole output stream.
#include "core/agents/helpers/records.h"

#include <gtest/gtest.h>

namespace fernwick::helper {
namespace {

TEST(Records, Rules) {
  // A status line of exactly total bytes.
  auto status_of = [](size_t total) {
    std::string head = R"({"type":"status","text":"a","pad":")";
    std::string tail = R"("})";
    return head + std::string(total - head.size() - tail.size(), 'p') + tail;
  };
  struct Case {
    std::string line, error;
  } cases[] = {
      {R"({"type":"status","text":")" + std::string(4097, 't') + R"("})", "status.text is 4097 bytes, limit is 4096"},
      {status_of(32'768), ""},
      {status_of(32'769), "status record is 32769 bytes, limit is 32768"},
      {R"({"type":"status","text":"","x":[1,{"a":2}]})", ""},
      {"", "blank protocol record"},
      {"\xff", "record is not valid UTF-8"},
      {R"({"type":"status","type":"status","text":""})", "duplicate top-level key \"type\""},
      {R"({"type":"result","value":1} {})", "protocol line contains more than one JSON value"},
      {R"({"type":"result","value":1} x)", "invalid JSON record: "},
      {"[1]", "protocol record must be a JSON object"},
      {R"({"type":1})", "type must be a string"},
      {R"({"text":"a"})", "type is required"},
      {R"({"type":"done"})", "unknown record type \"done\""},
      {R"({"type":"result"})", "result.value is required"},
      {R"({"type":"result","value":null})", ""},
      {R"({"type":"error","code":"","message":"m"})", "error.code must not be empty"},
      {R"({"type":"error","code":")" + std::string(129, 'c') + R"(","message":"m"})", "error.code is 129 bytes, limit is 128"},
      {R"({"type":"error","code":"c","message":""})", "error.message must not be empty"},
      {R"({"type":"error","code":"c"})", "message is required"},
      {R"({"type":"status","text":"a","progress":{"completed":1,"total":null}})", ""},
      {R"({"type":"status","text":"a","progress":{"completed":-1}})",
       "status.progress.completed must be a nonnegative finite number"},
      {R"({"type":"status","text":"a","progress":{"completed":"1"}})", "status.progress.completed must be a number"},
      {R"({"type":"status","text":"a","progress":{"completed":1,"total":1e999}})",
       "status.progress.total must be a nonnegative finite number"},
      {R"({"type":"status","text":"a","progress":{"completed":-0,"unit":")" + std::string(65, 'u') + R"("}})",
       "status.progress.unit is 65 bytes, limit is 64"},
      {R"({"type":"status","text":"a","progress":{}})", "status.progress.completed is required"},
      {R"({"type":"status","text":"a","progress":[]})", "status.progress must be an object: "},
  };
  for (const auto& c : cases) {
    auto r = ParseRecord(c.line);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.line << ": " << r.error().message();
      continue;
    }
    ASSERT_FALSE(r) << c.line;
    EXPECT_TRUE(r.error().message().starts_with(c.error)) << c.line << ": " << r.error().message();
  }
}

struct Collected {
  std::vector<Event> emitted, stopped;
  ReadResult result;
};

Collected ReadAll(std::string output, size_t chunk = 7) {
  Collected c;
  StringSource src(std::move(output), chunk);
  c.result = ReadStructuredOutput(
      src, [&](Event e) { c.emitted.push_back(std::move(e)); }, [&](Event e) { c.stopped.push_back(std::move(e)); });
  return c;
}

TEST(Records, Stream) {
  auto ok = ReadAll("{\"type\":\"status\",\"text\":\"a\"}\r\n{\"type\":\"result\",\"value\":{\"n\": 1}}");
  ASSERT_EQ(ok.emitted.size(), 1u);
  EXPECT_EQ(ok.emitted[0].text, "a");
  ASSERT_TRUE(ok.result.terminal);
  EXPECT_EQ(ok.result.terminal->value, "{\"n\": 1}");
  EXPECT_TRUE(ok.result.clean_eof);

  auto after = ReadAll("{\"type\":\"result\",\"value\":1}\n{\"type\":\"status\",\"text\":\"late\"}\n");
  ASSERT_EQ(after.stopped.size(), 1u);
  EXPECT_EQ(after.stopped[0].text, "helper wrote a record after its terminal record");
  EXPECT_EQ(after.stopped[0].details, R"({"field":"record","reason":"status"})");
  EXPECT_FALSE(after.result.clean_eof);

  auto blank = ReadAll("{\"type\":\"result\",\"value\":1}\n\n");
  ASSERT_EQ(blank.stopped.size(), 1u);
  EXPECT_EQ(blank.stopped[0].text, "invalid helper output: blank protocol record");

  auto big = ReadAll(std::string(524'289, 'x') + "\n", 65536);
  ASSERT_EQ(big.stopped.size(), 1u);
  EXPECT_EQ(big.stopped[0].text, "invalid helper output: protocol record too large");
  EXPECT_EQ(big.stopped[0].details, R"({"field":"record","limit":524288})");
  EXPECT_EQ(big.stopped[0].code, "helper_bad_output");

  auto app_error = ReadAll(R"({"type":"error","code":"nope","message":"it failed","details":[1]})");
  ASSERT_TRUE(app_error.result.terminal);
  EXPECT_EQ(app_error.result.terminal->source, "application");
  EXPECT_EQ(app_error.result.terminal->code, "nope");
  EXPECT_EQ(app_error.result.terminal->details, "[1]");

  auto only_status = ReadAll("{\"type\":\"status\",\"text\":\"\"}\n");
  EXPECT_FALSE(only_status.result.terminal);
  EXPECT_TRUE(only_status.result.clean_eof);
}

}  // namespace
}  // namespace fernwick::helper
