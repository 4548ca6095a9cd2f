// The value a file method answers with, from its worker result: "list" and
// "stat" the worker's value as it came, "readText" the bytes as a JSON text
// (bytes that are not UTF-8 as U+FFFD), "readBytes" the bytes in standard
// base64 (the worker's own text, passed on without a copy of its bytes when
// it is plain), anything else no value ("").
#pragma once

#include <string>
#include <string_view>

#include "core/apps/worker/protocol.h"

namespace fernwick::appfiles {

std::string FileReplyValue(std::string_view method, appworker::Result&& result);

}  // namespace fernwick::appfiles
