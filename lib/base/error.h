// Errors as values.
//
// An Error carries a sentence for people (starting with the name of the
// package that made it, e.g. "config: ..."), an optional machine-readable code
// (lower-case words, e.g. "not_exist", "too_large"), the errno it came from when
// the operating system failed, and the error it wraps. Is() walks the chain the
// way Go's errors.Is does, so a sentinel code such as kNotExist can be matched
// through any number of wrappings.
//
// Result<T> is std::expected<T, Error>; TRY(expr) returns the error of a
// failed Result from the enclosing function and otherwise yields its value.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace base {

// Codes shared by every package. Packages add their own codes as constants
// next to the code that sets them.
inline constexpr std::string_view kNotExist = "not_exist";      // ENOENT and the like
inline constexpr std::string_view kExist = "exist";             // EEXIST
inline constexpr std::string_view kPermission = "permission";   // EACCES, EPERM
inline constexpr std::string_view kTimeout = "timeout";         // a deadline passed
inline constexpr std::string_view kCanceled = "canceled";       // a context was cancelled
inline constexpr std::string_view kClosed = "closed";           // use of a closed channel or file
inline constexpr std::string_view kTooLarge = "too_large";      // a byte limit was passed
inline constexpr std::string_view kInvalid = "invalid";         // malformed input
inline constexpr std::string_view kOutside = "outside";         // a path leaves its folder
inline constexpr std::string_view kEOF = "eof";                 // end of input

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, std::string_view code = {}, int sys_errno = 0)
      : message_(std::move(message)), code_(code), errno_(sys_errno) {}

  // The whole sentence, including the texts of wrapped errors.
  const std::string& message() const { return message_; }
  const char* what() const { return message_.c_str(); }
  // This error's own code (may be empty; see Is for the chain).
  const std::string& code() const { return code_; }
  // The errno of the failed system call, 0 when none.
  int sys_errno() const { return errno_; }
  // The wrapped error, or nullptr.
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error it wraps has the code.
  bool Is(std::string_view code) const;
  // The first error in the chain with the code, or nullptr.
  const Error* Find(std::string_view code) const;
  // The first errno in the chain, or 0.
  int Errno() const;

  // Returns an error whose message is context + ": " + cause's message, whose
  // code is `code` and which wraps cause.
  static Error Wrap(std::string_view context, Error cause, std::string_view code = {});

  // From errno: message is context + ": " + strerror(err); the code is the
  // shared code for the errno where one exists (kNotExist, kExist, ...).
  static Error FromErrno(std::string_view context, int err);

  bool operator==(const Error& o) const { return message_ == o.message_ && code_ == o.code_; }

 private:
  std::string message_;
  std::string code_;
  int errno_ = 0;
  std::shared_ptr<const Error> cause_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// Failure values: `return base::Fail("config: no such folder");`
inline std::unexpected<Error> Fail(std::string message, std::string_view code = {}) {
  return std::unexpected<Error>(Error(std::move(message), code));
}
inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
template <typename... Args>
std::unexpected<Error> Failf(fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected<Error>(Error(fmt::format(f, std::forward<Args>(args)...)));
}
inline std::unexpected<Error> FailErrno(std::string_view context, int err) {
  return std::unexpected<Error>(Error::FromErrno(context, err));
}
inline std::unexpected<Error> FailWrap(std::string_view context, Error cause, std::string_view code = {}) {
  return std::unexpected<Error>(Error::Wrap(context, std::move(cause), code));
}

inline Status Ok() { return {}; }

}  // namespace base

// TRY(expr): expr is a Result; on failure the enclosing function returns its
// error, otherwise the expression yields the value (void for Status).
#define TRY(expr)                                                   \
  ({                                                                \
    auto&& fw_try_result_ = (expr);                                 \
    if (!fw_try_result_.has_value())                                \
      return ::std::unexpected(::std::move(fw_try_result_).error()); \
    ::std::move(fw_try_result_).value();                            \
  })

// TRY_WRAP(expr, "context"): like TRY, but the error is wrapped in context.
#define TRY_WRAP(expr, context)                                                     \
  ({                                                                                \
    auto&& fw_try_result_ = (expr);                                                 \
    if (!fw_try_result_.has_value())                                                \
      return ::base::FailWrap((context), ::std::move(fw_try_result_).error());      \
    ::std::move(fw_try_result_).value();                                            \
  })

template <>
struct fmt::formatter<base::Error> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(const base::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};
