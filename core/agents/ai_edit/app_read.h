// The AI read of an HTML file app before install: one of the person's
// agents, with no tools, reads a reduced copy of the file (markup and code
// kept, the page's text and long embedded data left out, every line
// numbered with its own number) fenced by a marker drawn for each read, and
// reports hosts the app sends data to, loads code from, reports use to or
// takes commands from. A finding is kept only when its host is written on
// the line it cites; at most five come back, lowest lines first.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/ai_edit/agent_choice.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::aiedit {

inline constexpr size_t kMaxReadFile = 16 * 1024 * 1024;
inline constexpr size_t kMaxReadSent = 384 * 1024;
inline constexpr size_t kMaxReadFindings = 5;

struct Finding {
  std::string kind;  // "sendsData", "loadsCode", "tracks" or "runsCommands"
  std::string host;  // lower case, no scheme, port or final dot
  int64_t line = 0;  // 1-based line of the file
  bool operator==(const Finding&) const = default;
};

struct ReadOutcome {
  std::vector<Finding> findings;
  std::string label;  // "Claude Code", "Codex" or "Gemini"
};

struct ReadOptions {
  std::string default_engine;
  CustomEngines engines;
  std::map<std::string, std::string> models;
  std::vector<std::string> env;  // empty: the login environment
};

// The file's lines as the agent gets them: invalid UTF-8 runs as one
// U+FFFD each, text and long base64 runs left out, the final line feed
// dropped and one trailing carriage return per line.
std::vector<std::string> ReadLines(std::string_view file);
// "N| line\n" for each line.
std::string Numbered(const std::vector<std::string>& lines);
inline std::string SentText(std::string_view file) { return Numbered(ReadLines(file)); }

// The system prompt of a read fenced by fence.
std::string ReadPrompt(std::string_view fence);
// The findings of a reply confirmed against the lines; "engine_failed" when
// the reply holds no {"problems":[...]} object.
base::Result<std::vector<Finding>> ConfirmFindings(std::string_view reply, const std::vector<std::string>& lines);
// The host a finding names, cleaned; empty when it is no host name.
std::string CleanHost(std::string_view host);
// Whether host stands on line as a whole host name.
bool HostOnLine(std::string_view line, std::string_view host);

// The label of the agent a read would use now (nothing is run).
base::Result<std::string> ReadEngine(const ReadOptions& o);
// Reads the app file. "too_large" for a file or sent text over its limit
// (or an agy prompt over 120,000 bytes); the agent's failures as they are.
base::Result<ReadOutcome> Read(const base::Context& ctx, std::string_view file, const ReadOptions& o);

}  // namespace fernwick::aiedit
