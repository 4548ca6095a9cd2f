#include "core/apps/windows/least_session.h"

#include <gtest/gtest.h>

namespace fernwick::pageapps {
namespace {

TEST(LeastSession, TakesTheServedTokenOnceAndAnswersCallsUnavailable) {
  Served served;
  Record r;
  r.id = "0123456789abcdef";
  r.document_path = "/docs/todo.html";
  std::vector<Frame> sent;
  LeastSession s(r, [&](const Frame& f) { sent.push_back(f); return true; }, &served);

  std::string token = served.Mint("/docs/todo.html", "hash-1", {}, {"files"});
  s.Frame(Frame{.type = "page", .id = "1", .served = token});
  ASSERT_TRUE(s.loaded());
  EXPECT_EQ(s.loaded()->Hash, "hash-1");
  // The same token again (a replayed page frame) no longer counts.
  s.Frame(Frame{.type = "page", .id = "2", .served = token});
  EXPECT_FALSE(s.loaded());
  // A token of another document does not count either.
  s.Frame(Frame{.type = "page", .id = "3", .served = served.Mint("/docs/other.html", "hash-2", {}, {})});
  EXPECT_FALSE(s.loaded());

  s.Frame(Frame{.type = "call", .id = "3.a", .power = "files", .method = "read"});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, "reply");
  EXPECT_EQ(sent[0].id, "3.a");
  EXPECT_EQ(sent[0].code, "unavailable");
  EXPECT_FALSE(sent[0].ok);
  s.Close();
  s.Frame(Frame{.type = "call", .id = "3.b"});
  EXPECT_EQ(sent.size(), 1u);
}

}  // namespace
}  // namespace fernwick::pageapps
