// Page tools: a block-editor document asks an agent to make a small tool
// (an artifact of six texts and a JSON state) or to revise one.
//
// A request is a JSON object: "protocol" "blockeditor-tool/1", a lower-case
// UUID "requestId", a "prompt" (at most 8,192 bytes), an optional
// "context" object (at most 16,384 bytes), a "target" (null for a new tool,
// else {"toolId","rev"}) and a "current" tool (null for a new tool, else
// {"artifact","state"}); the whole at most 65,536 bytes, sizes measured on
// the compacted text.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::aiedit {

struct ToolRequest {
  std::string request_id;
  std::string prompt;         // as sent
  std::string context = "{}"; // compact JSON object
  std::string current;        // compact JSON object; empty for a new tool
};

// The checked request, or the first rule it breaks ("invalid_request" or
// "invalid_context" with the sentence for people).
base::Result<ToolRequest> ValidateToolRequest(std::string_view body);

struct ToolRunOptions {
  std::string dir;  // the document's folder
  std::string default_engine;
  std::map<std::string, std::vector<std::string>> engines;
  std::vector<std::string> env;  // empty: the login environment
  bool mock = false;
  std::function<void(const std::string&)> status;
  std::string system_prompt;
};

struct ToolOutcome {
  std::string artifact;  // JSON object text
  std::string state;     // JSON object text
  std::string model;
};

// Makes or revises the tool. The mock engine answers a fixed counter tool
// ("[mock:hang]" in the prompt waits for the context). Otherwise the
// configured agent (another built-in one when its program is missing) runs
// with its built-in model and the system prompt; its reply must be one
// tool, {"artifact","state"}, possibly in one markdown fence.
base::Result<ToolOutcome> RunTool(const base::Context& ctx, const ToolRequest& req, const ToolRunOptions& o);

// The artifact and state of a reply, as their bytes stand in it;
// "incomplete" for an empty reply, "invalid_reply" for anything but one tool.
base::Result<std::pair<std::string, std::string>> ParseToolReply(std::string_view reply);

}  // namespace fernwick::aiedit
