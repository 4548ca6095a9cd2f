// The answer of POST /v1/commit as the exact JSON text the op record keeps
// and "/v1/op/" repeats: the nine members in order, null where empty, the
// stored and content bytes as byte values.
//
// The text is written directly rather than through a json::Value: a page's
// bytes are quoted once, straight into the answer (twice in it when the
// stored bytes are the content, as they are for every page without page
// state), and never copied into a value tree first.
#pragma once

#include <string>
#include <string_view>

#include "core/commits/commit_types.h"
#include "lib/base/error.h"

namespace fernwick::servedcontrol {

// Bytes whose byte value was written ahead (the bytes a commit was sent,
// most often the bytes it stores).
struct KnownBytesValue {
  std::string bytes;
  std::string text;  // as AppendBytesValue writes it
};

// The answer's text; fails when the refusal's body is not JSON. Stored or
// content bytes equal to known's are written as known's text.
base::Result<std::string> CommitAnswerText(const commits::CommitResult& res, std::string_view op_id,
                                           const KnownBytesValue* known = nullptr);

// Appends the byte value of bytes ({"encoding":"utf8"|"base64","data":…},
// as BytesValue makes it) in Go's form.
void AppendBytesValue(std::string* out, std::string_view bytes);

}  // namespace fernwick::servedcontrol
