// The agent bindings file ("bindings.json" in the configuration folder's
// "agent" folder): which coding-agent session works on which HTML file.
// {"bindings":[{"path","kind","session","cwd","name","onNotify","mark",
// "at"}]}, one binding per path, written whole through a rename.
#pragma once

#include <string>

#include "lib/base/error.h"

namespace fernwick::fernwick {

struct SessionBinding {
  std::string path, kind, session, cwd, name, on_notify, mark;
};

// Stores b (replacing the path's earlier binding) in file: the stored binding.
base::Result<SessionBinding> PutBinding(const std::string& file, const SessionBinding& b);
// Removes every binding of path from file: how many were removed.
base::Result<int> DeleteBindings(const std::string& file, const std::string& path);

}  // namespace fernwick::fernwick
