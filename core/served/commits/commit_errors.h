// The error values of the commit host and how a write failure becomes a
// result code.
//
// A write whose file was already replaced when a later step failed (the
// folder sync after the rename, setting the modification time) is
// "indeterminate": the code says what failed, taken from the system error
// number, never from the message's text.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::commits {

// Code of the one coded write error made here.
inline constexpr std::string_view kMovedOrDeleted = "moved-or-deleted";
inline constexpr std::string_view kMovedOrDeletedMessage = "This file has been moved or deleted. Please refresh the page.";
// Error code marking an indeterminate error; its sub-code rides in the
// message of the wrapping layer (see Indeterminate).
inline constexpr std::string_view kIndeterminateCode = "commits_indeterminate";
// The error a lane gives when the bytes it replaces could not be kept.
inline constexpr std::string_view kNotKept = "the bytes this write replaces could not be kept as a version";
inline constexpr std::string_view kNotKeptCode = "commits_not_kept";

// "moved-or-deleted" with its message.
base::Error MovedOrDeleted();
// Whether e is the "moved-or-deleted" coded error.
bool IsMovedOrDeleted(const base::Error& e);
// The file was written but a later step failed: e's text, the given code.
base::Error Indeterminate(base::Error e, std::string_view code);
// The not-kept error.
base::Error NotKept();

// "EACCES", "EIO", "EROFS", "ENOSPC" or "EPERM" for those system errors,
// "after-rename" for any other and for none.
std::string ErrnoCode(const base::Error* e);
// ErrnoCode of an after-rename failure, else an indeterminate error's code,
// else empty.
std::string ErrorCode(const base::Error& e);

}  // namespace fernwick::commits
