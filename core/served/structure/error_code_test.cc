#include "core/served/structure/error_code.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace fernwick::structure {
namespace {

TEST(ErrorCode, NamesTheSystemErrorBehindAnError) {
  struct Case {
    std::string name;
    base::Error e;
    std::string code;
  } cases[] = {
      {"own not-a-folder", NotADirectory("lstat", "/f/.trash"), "ENOTDIR"},
      {"missing", base::Error::FromErrno("lstat /f/a", ENOENT), "ENOENT"},
      {"missing without errno", base::Error("gone", base::kNotExist), "ENOENT"},
      // The shared missing code also covers ENOTDIR: the errno decides.
      {"not a folder from the system", base::Error::FromErrno("rename /f/a/b", ENOTDIR), "ENOTDIR"},
      {"exists", base::Error::FromErrno("rename /f/b", EEXIST), "EEXIST"},
      {"is a folder", base::Error::FromErrno("open /f/d", EISDIR), "EISDIR"},
      {"access", base::Error::FromErrno("open /f/a", EACCES), "EACCES"},
      {"permission", base::Error::FromErrno("rename /f/a", EPERM), "EPERM"},
      {"cross device", base::Error::FromErrno("rename /f/a", EXDEV), "EXDEV"},
      {"full", base::Error::FromErrno("write /f/a", ENOSPC), "ENOSPC"},
      {"io", base::Error::FromErrno("read /f/a", EIO), "EIO"},
      {"wrapped", base::Error::Wrap("structure", base::Error::FromErrno("rename /f/b", EEXIST)), "EEXIST"},
      {"exists without errno", base::Error("taken", base::kExist), "EEXIST"},
      {"not empty is no name of its own", base::Error::FromErrno("rmdir /f/d", ENOTEMPTY), "EEXIST"},
      {"permission without errno", base::Error("no", base::kPermission), "EPERM"},
      {"read-only file system", base::Error::FromErrno("rename /f/a", EROFS), "failed"},
      {"plain", base::Error("something else"), "failed"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorCode(c.e), c.code) << c.name << ": " << c.e.message();
}

TEST(ErrorCode, PathErrorsReadAsOperationPathAndText) {
  base::Error e = NotADirectory("lstat", "/f/.trash");
  EXPECT_EQ(e.message(), "lstat /f/.trash: structure: not a directory");
  EXPECT_TRUE(e.Is(kNotADirectory));
}

}  // namespace
}  // namespace fernwick::structure
