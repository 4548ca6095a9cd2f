// The user turn of an AI edit: the element, the person's selection, the
// files of the document's folder the request attaches ("@name"), the whole
// page when asked for, then the request.
//
// Attached files must lie strictly inside the document's folder (after
// links), be neither hidden nor internal, be regular files of at most
// 256 KiB and 1 MiB together; at most 8 references; only trusted documents
// may attach files other than the page itself.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/ai_edit/payload.h"
#include "lib/base/error.h"

namespace fernwick::aiedit {

inline constexpr size_t kMaxContextRefs = 8;
inline constexpr int64_t kMaxContextFile = 262'144;
inline constexpr int64_t kMaxContextTotal = 1'048'576;

// True when a resolved path is a file of the site that must not be shared.
using InternalTest = std::function<bool(const std::string& path)>;

// The context blocks for refs ("Context file @ref:\n\n<content>"), or the
// first refusal ("invalid_context").
base::Result<std::vector<std::string>> ResolveContext(const std::vector<std::string>& refs,
                                                      const std::string& base_dir, const InternalTest& internal,
                                                      bool files_allowed);

// The user turn.
std::string BuildUserPrompt(std::string_view request, const std::vector<std::string>& blocks,
                            std::string_view document, const Payload& p);

}  // namespace fernwick::aiedit
