#include "lib/base/error.h"

#include <cerrno>
#include <cstring>

namespace base {

bool Error::Is(std::string_view code) const { return Find(code) != nullptr; }

const Error* Error::Find(std::string_view code) const {
  for (const Error* e = this; e; e = e->cause_.get()) {
    if (!e->code_.empty() && e->code_ == code) return e;
  }
  return nullptr;
}

int Error::Errno() const {
  for (const Error* e = this; e; e = e->cause_.get()) {
    if (e->errno_) return e->errno_;
  }
  return 0;
}

Error Error::Wrap(std::string_view context, Error cause, std::string_view code) {
  Error e(fmt::format("{}: {}", context, cause.message_), code);
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

static std::string_view CodeForErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return kNotExist;
    case EEXIST:
    case ENOTEMPTY:
      return kExist;
    case EACCES:
    case EPERM:
      return kPermission;
    case ETIMEDOUT:
      return kTimeout;
    case ECANCELED:
      return kCanceled;
    case EFBIG:
      return kTooLarge;
    case EINVAL:
      return kInvalid;
    default:
      return {};
  }
}

Error Error::FromErrno(std::string_view context, int err) {
  char buf[256];
  const char* text = strerror_r(err, buf, sizeof buf);
  return Error(fmt::format("{}: {}", context, text), CodeForErrno(err), err);
}

}  // namespace base
