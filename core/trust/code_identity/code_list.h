// The built-in code list: which attribute names, elements and script types
// the second form of the code identity and the network-limit scan treat as
// code. It is read once from codelist.json (compiled into the library) and
// shared read-only afterwards.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace fernwick::codeset {

// The host that serves the hosted page runtime.
std::string_view RuntimeHost();
// The host of the hosted service (a build setting beside the runtime host).
inline constexpr std::string_view kServiceHost = "app.fernwick.dev";

struct CodeList {
  std::string version;
  std::vector<std::string> attr_prefixes;
  std::vector<std::string> attr_exact;
  std::string quarl_root;
  std::vector<std::string> quarl_attrs;
  std::vector<std::string> active_tags;
  std::vector<std::string> data_script_types;
  std::vector<std::string> tool_artifact_keys;
  std::string excused_script_source;
  std::shared_ptr<const re2::RE2> excused;  // excused_script_source compiled
  // attr_prefixes and quarl_attrs by their first byte, for CodeAttr.
  std::array<std::vector<std::string>, 256> prefixes_by_first;
  std::array<std::vector<std::string>, 256> quarl_by_first;

  // True when an attribute of that lower-case name is code; quarl: the
  // element stands in a Quarl scope.
  bool CodeAttr(std::string_view name, bool quarl) const;
  // True for a name that is code only in a Quarl scope.
  bool IsQuarlAttr(std::string_view name) const;
  bool IsActiveTag(std::string_view name) const;
  bool IsDataScriptType(std::string_view media_type) const;
};

// The shared code list, loaded at first use; broken built-in data stops the
// program with a message.
const CodeList& Codes();

}  // namespace fernwick::codeset
