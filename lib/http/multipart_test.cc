#include "lib/http/multipart.h"

#include <gtest/gtest.h>

#include "lib/http/trickle_reader_for_test.h"

namespace http {
namespace {

constexpr std::string_view kBoundary = "----fwBoundary7MA4YWxk";

std::string Body(std::string_view file_content) {
  return fmt::format(
      "preamble to skip\r\n"
      "--{0}\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nMy notes\r\n"
      "--{0}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"C:\\\\docs\\\\pic.png\"\r\n"
      "Content-Type: image/png\r\n\r\n{1}\r\n"
      "--{0}--\r\n",
      kBoundary, file_content);
}

struct ReadParts {
  std::vector<std::tuple<std::string, std::string, std::string>> parts;  // name, file name, content
  std::optional<base::Error> error;
};

// Reads every part, read_size bytes a call.
ReadParts ReadEverything(MultipartReader& mr, size_t read_size = 16384) {
  ReadParts out;
  for (;;) {
    auto p = mr.NextPart();
    if (!p) {
      out.error = p.error();
      return out;
    }
    if (*p == nullptr) return out;
    std::string content, chunk(read_size, '\0');
    for (;;) {
      auto n = (*p)->Read(chunk.data(), chunk.size());
      if (!n) {
        out.error = n.error();
        return out;
      }
      if (*n == 0) break;
      content.append(chunk.data(), *n);
    }
    out.parts.emplace_back((*p)->FormName(), (*p)->FileName(), content);
  }
}

TEST(MultipartTest, ReadsPartsWhateverTheReadSizes) {
  // Content that holds near-boundaries all along: they must pass through as
  // data, wherever the reads fall.
  std::string content;
  for (size_t i = 0; content.size() < 300000; ++i)
    content += fmt::format("\r\n--{}x\r\n--", kBoundary.substr(0, i % kBoundary.size())) +
               std::string(i * 997 % 7001, 'z');
  // Source read sizes and the reader's own read sizes: one byte a read from
  // a full buffer must not search the buffer again for every byte; large
  // reads take the content straight from the source.
  for (auto [step, read_size] : {std::pair<size_t, size_t>{1, 16384}, {7, 16384}, {100000, 16384}, {100000, 1},
                                 {3, 5}, {65536, 13}, {65536, 262144}, {4099, 262144}, {100000, 20000},
                                 {1, 40000}, {16411, 16411 + 30}}) {
    TrickleReader src(Body(content), step);
    MultipartReader mr(src, std::string(kBoundary));
    ReadParts got = ReadEverything(mr, read_size);
    ASSERT_FALSE(got.error.has_value()) << step << "/" << read_size << ": " << got.error->message();
    ASSERT_EQ(got.parts.size(), 2u);
    EXPECT_EQ(got.parts[0], std::make_tuple("title", "", "My notes"));
    EXPECT_EQ(std::get<0>(got.parts[1]), "file");
    EXPECT_EQ(std::get<1>(got.parts[1]), "pic.png");  // folders dropped
    EXPECT_EQ(std::get<2>(got.parts[1]), content) << step << "/" << read_size;
  }
}

TEST(MultipartTest, CapAtAndPastTheBodySize) {
  std::string body = Body(std::string(1000, 'a'));
  auto run = [&](int64_t cap) {
    Request r = Request::Make("POST", "/_/upload/t", body);
    r.header.Set("Content-Type", fmt::format("multipart/form-data; boundary=\"{}\"", kBoundary));
    auto mr = NewMultipartReader(r, cap);
    EXPECT_TRUE(mr.has_value());
    return ReadEverything(**mr);
  };
  ReadParts at = run(static_cast<int64_t>(body.size()));
  EXPECT_FALSE(at.error.has_value());
  EXPECT_EQ(at.parts.size(), 2u);
  // The reader needs the body up to the "--" that closes the last boundary;
  // one byte less than that is past the cap.
  ReadParts past = run(static_cast<int64_t>(body.size()) - 3);
  ASSERT_TRUE(past.error.has_value());
  EXPECT_TRUE(past.error->Is(base::kTooLarge));
}

TEST(MultipartTest, MalformedBodies) {
  struct {
    std::string name, content_type, body, code;
  } cases[] = {
      {"not multipart", "application/json", "{}", std::string(base::kInvalid)},
      {"no boundary", "multipart/form-data", "", std::string(base::kInvalid)},
      {"no final boundary", "", fmt::format("--{}\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nabc", kBoundary),
       std::string(base::kEOF)},
      {"no boundary at all", "", "just text", std::string(base::kEOF)},
      {"header without colon", "", fmt::format("--{}\r\nbroken\r\n\r\nabc\r\n--{}--", kBoundary, kBoundary),
       std::string(base::kInvalid)},
  };
  for (const auto& c : cases) {
    Request r = Request::Make("POST", "/", c.body);
    r.header.Set("Content-Type",
                 c.content_type.empty() ? fmt::format("multipart/form-data; boundary={}", kBoundary) : c.content_type);
    auto mr = NewMultipartReader(r, -1);
    base::Error err;
    if (!mr) {
      err = mr.error();
    } else {
      ReadParts got = ReadEverything(**mr);
      ASSERT_TRUE(got.error.has_value()) << c.name;
      err = *got.error;
    }
    EXPECT_TRUE(err.Is(c.code)) << c.name << ": " << err.message();
  }
}

TEST(MultipartTest, MediaTypeParameters) {
  auto mt = ParseMediaType("Multipart/Form-Data; Boundary=\"a b\\\"c\"; charset=utf-8");
  ASSERT_TRUE(mt.has_value());
  EXPECT_EQ(mt->type, "multipart/form-data");
  EXPECT_EQ(mt->params["boundary"], "a b\"c");
  EXPECT_EQ(mt->params["charset"], "utf-8");
  EXPECT_FALSE(ParseMediaType("text/plain; broken").has_value());
  EXPECT_FALSE(ParseMediaType("").has_value());

  // A backslash escapes only a quote or a backslash.
  struct Case {
    std::string_view header, filename;
  } cases[] = {
      {R"(form-data; filename="C:\Photos\Beach.JPG")", R"(C:\Photos\Beach.JPG)"},
      {R"(form-data; filename="C:\\Photos\\Beach.JPG")", R"(C:\Photos\Beach.JPG)"},
      {R"(form-data; filename="say \"hi\".txt")", R"(say "hi".txt)"},
      {R"(form-data; filename="a\b\\c")", R"(a\b\c)"},
  };
  for (const Case& c : cases) {
    auto d = ParseMediaType(c.header);
    ASSERT_TRUE(d.has_value()) << c.header;
    EXPECT_EQ(d->params["filename"], c.filename) << c.header;
  }
}

}  // namespace
}  // namespace http
