// The prompt of a folder job: fixed rules (the fourth by level), the page's
// request and instructions, the folder's name, the git context and the
// answer shape an agent is held to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fernwick::aitools {

struct Instruction {
  std::string name;
  std::string text;
};

// What the prompt takes of a folder job's request.
struct Request {
  std::string request;
  std::vector<Instruction> instructions;
  std::string schema;    // the app's JSON Schema of the answer's data
  bool sources = false;  // whether the answer must name its sources
};

// The prompt for level "read" or "change" (any other level reads).
std::string Prompt(std::string_view level, std::string_view folder_name, std::string_view git_context,
                   const Request& request);

}  // namespace fernwick::aitools
