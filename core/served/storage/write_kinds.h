// The kinds of writes and structure operations a served folder knows.
//
// A write kind names the lane that carries it and the origin it records; a
// kind outside the table is refused, and "workspace" is known but has no
// lane. A structure kind carries five flags: whether the source is retired
// (trash), copied rather than moved, may cross devices, needs the bulk gate,
// and takes a free name at its destination.
#pragma once

#include <optional>
#include <string_view>

namespace fernwick::served {

struct WriteKind {
  std::string_view lane;    // empty: none
  std::string_view origin;  // empty: none
};

struct StructureKind {
  bool retire = false;
  bool copy = false;
  bool cross_device = false;
  bool exclusive = false;
  bool free_name = false;
};

// The lane and origin of a write kind; none for an unknown kind.
std::optional<WriteKind> WriteKindOf(std::string_view kind);
// The flags of a structure operation; none for an unknown one.
std::optional<StructureKind> StructureKindOf(std::string_view kind);

}  // namespace fernwick::served
