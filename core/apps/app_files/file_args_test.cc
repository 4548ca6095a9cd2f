#include "core/apps/app_files/file_args.h"

#include <gtest/gtest.h>

#include "lib/base/encoding.h"

namespace fernwick::appfiles {
namespace {

TEST(CheckFile, MakesAFullDiskOperationThatDeniesTheConfigurationFolder) {
  FileCheck c = CheckFile("writeText", R"({"path":"/home/p//notes/../todo.txt","text":"hi"})", "/home/p/.config/fernwick");
  EXPECT_EQ(c.code, "");
  EXPECT_EQ(c.op.call, "write");
  EXPECT_EQ(c.op.path, "/home/p/todo.txt");  // as the question shows it
  EXPECT_EQ(c.op.data, "hi");
  EXPECT_EQ(c.op.deny, "/home/p/.config/fernwick");
  EXPECT_TRUE(c.op.full);
  EXPECT_EQ(c.op.root, "");
  EXPECT_EQ(CheckFile("writeBytes", R"({"path":"/a","bytes":"AAEC"})", "/c").op.data, std::string("\0\1\2", 3));
  EXPECT_EQ(CheckFile("readBytes", R"({"path":"/a"})", "/c").op.call, "read");
  EXPECT_EQ(CheckFile("remove", R"({"path":"/a"})", "/c").op.call, "remove");
}

TEST(CheckFile, RefusesBeforeAnyQuestion) {
  const std::string max(kMaxWriteBytes, 'a');
  struct Case {
    std::string method, args, code;
  };
  const std::vector<Case> cases = {
      {"readText", R"({"path":"relative.txt"})", "invalid"},
      {"readText", R"({"path":""})", "invalid"},
      {"readText", R"({})", "invalid"},
      {"readText", R"({"path":"/a\u0000b"})", "invalid"},
      {"readText", "{\"path\":\"/" + std::string(kMaxPathBytes, 'a') + "\"}", "invalid"},
      {"readText", "{\"path\":\"/" + std::string(kMaxPathBytes - 1, 'a') + "\"}", ""},
      {"copy", R"({"path":"/a"})", "invalid"},
      {"readText", R"(["/a"])", "invalid"},
      {"writeBytes", R"({"path":"/a","bytes":"not base64!"})", "invalid"},
      {"writeBytes", R"({"path":"/a","bytes":"AAE"})", "invalid"},  // padding is required
      {"writeText", R"({"path":"/a","text":7})", "invalid"},
      {"writeText", "{\"path\":\"/a\",\"text\":\"" + max + "\"}", ""},
      {"writeText", "{\"path\":\"/a\",\"text\":\"" + max + "a\"}", "too_large"},
      {"writeBytes", "{\"path\":\"/a\",\"bytes\":\"" + base::Base64Encode(max + "a") + "\"}", "too_large"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckFile(c.method, c.args, "/c").code, c.code) << c.method << " " << c.args.substr(0, 60);
}

TEST(DecodeFileArgs, KeepsTheHandleAndJudgesTheDataApart) {
  FileArgs a = DecodeFileArgs("writeBytes", R"({"handle":"h1","path":"sub/x.bin","bytes":"aGk="})");
  EXPECT_EQ(a.code, "");
  EXPECT_EQ(a.handle, "h1");
  EXPECT_EQ(a.path, "sub/x.bin");
  EXPECT_EQ(a.data, "hi");
  EXPECT_EQ(DecodeFileArgs("writeBytes", R"({"handle":"h1","bytes":"%%"})").data_code, "invalid");
  EXPECT_EQ(DecodeFileArgs("list", R"({"handle":3})").code, "invalid");
  EXPECT_EQ(DecodeFileArgs("list", "").code, "invalid");
}

TEST(DecodeChooserArgs, ChecksOnlyTheLimits) {
  struct Case {
    std::string args;
    bool ok, keep;
  };
  const std::vector<Case> cases = {
      {"", true, false},
      {"null", true, false},
      {R"({"keep":true,"title":"Pick","extensions":["txt"]})", true, true},
      {"{\"title\":\"" + std::string(200, 't') + "\"}", true, false},
      {"{\"title\":\"" + std::string(201, 't') + "\"}", false, false},
      {"{\"suggestedName\":\"" + std::string(256, 'n') + "\"}", false, false},
      {R"({"extensions":["a","b","c","d","e","f","g","h","i","j","k","l","m","n","o","p","q","r","s","t","u","v","w","x","y","z","1","2","3","4","5","6","7"]})",
       false, false},
      {R"({"keep":"yes"})", false, false},
      {"[1]", false, false},
  };
  for (const Case& c : cases) {
    ChooserArgs got = DecodeChooserArgs(c.args);
    EXPECT_EQ(got.ok, c.ok) << c.args.substr(0, 60);
    EXPECT_EQ(got.keep, c.keep) << c.args.substr(0, 60);
  }
}

}  // namespace
}  // namespace fernwick::appfiles
