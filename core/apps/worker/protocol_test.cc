#include "core/apps/worker/protocol.h"

#include <gtest/gtest.h>

namespace fernwick::appworker {
namespace {

TEST(Protocol, ResultKeysInTheirOrderOnlyWhenSet) {
  Result r;
  r.id = "x";
  EXPECT_EQ(EncodeResult(r), R"({"id":"x"})");
  r.pid = 12;
  r.stream = "stdout";
  r.chunk = "hi";
  r.done = true;
  r.exit = 0;
  r.end = "exited";
  r.value = "null";
  r.code = "io_error";
  EXPECT_EQ(EncodeResult(r),
            R"({"id":"x","pid":12,"stream":"stdout","chunk":"aGk=","done":true,"exit":0,"end":"exited","value":null,"code":"io_error"})");
}

TEST(Protocol, OperationsSurviveTheirLine) {
  Op op;
  op.id = "id1";
  op.op = "exec";
  op.exec = ExecOp{{"sh", "-c", "echo \"<&>\""}, "/tmp", {}, "in\n", 1500, true};
  auto back = DecodeOp(EncodeOp(op));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->exec->argv, op.exec->argv);
  EXPECT_EQ(back->exec->stdin_text, "in\n");
  EXPECT_EQ(back->exec->timeout_ms, 1500);
  EXPECT_TRUE(back->exec->stream);
  // The environment is always written, even empty.
  EXPECT_NE(EncodeOp(op).find(R"("env":[])"), std::string::npos);

  Op fs;
  fs.id = "f";
  fs.op = "fs";
  fs.fs = FSOp{"write", "/r", "a/b", std::string("\0\xff", 2), "/c", false};
  auto fback = DecodeOp(EncodeOp(fs));
  ASSERT_TRUE(fback.has_value());
  EXPECT_EQ(fback->fs->data, std::string("\0\xff", 2));
  EXPECT_EQ(fback->fs->path, "a/b");
}

TEST(Protocol, MalformedOperationsDoNotDecode) {
  for (std::string line : {R"([])", R"({"id":1})", R"({"id":"a","exec":[]})",
                           R"({"id":"a","op":"exec","exec":{"argv":[1]}})", R"({"id":"a","fs":{"data":"%%"}})",
                           R"({"id":"a","exec":{"timeoutMs":1.5}})", "{"})
    EXPECT_FALSE(DecodeOp(line).has_value()) << line;
  // Absent and null members keep their zero values.
  auto op = DecodeOp(R"({"id":"a","op":"kill","kill":{"run":null},"exec":null})");
  ASSERT_TRUE(op.has_value());
  EXPECT_TRUE(op->kill.has_value());
  EXPECT_EQ(op->kill->run, "");
  EXPECT_FALSE(op->exec.has_value());
}

}  // namespace
}  // namespace fernwick::appworker
