// The answer of POST /v1/commit as the exact JSON text the op record keeps
// and "/v1/op/" repeats: the nine members in order, null where empty, the
// stored and content bytes as byte values.
//
// The text is written directly rather than through a json::Value, in
// pieces: a page's bytes are quoted once, into a piece of their own that
// the answer names twice when the stored bytes are the content (as they are
// for every page without page state), and that the op record and the
// written answer share; nothing is copied into a value tree first.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/served/commits/commit_types.h"
#include "core/served/host/event_ring.h"
#include "lib/base/error.h"

namespace fernwick::servedcontrol {

// Bytes whose byte value was written ahead (the bytes a commit was sent,
// most often the bytes it stores).
struct KnownBytesValue {
  std::string bytes;
  std::shared_ptr<const std::string> text;  // as AppendBytesValue writes it
};

// The answer; fails when the refusal's body is not JSON. Stored or content
// bytes equal to known's are known's text.
base::Result<servedhost::OpAnswer> CommitAnswer(const commits::CommitResult& res, std::string_view op_id,
                                                const KnownBytesValue* known = nullptr);

// Appends the byte value of bytes ({"encoding":"utf8"|"base64","data":…},
// as BytesValue makes it) in Go's form.
void AppendBytesValue(std::string* out, std::string_view bytes);

}  // namespace fernwick::servedcontrol
