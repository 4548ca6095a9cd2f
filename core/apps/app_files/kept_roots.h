// Roots kept across page loads: a "files" grant of the app whose scope is
// the handle id, answer "allow", and the root with a bookmark the window's
// worker made. Following a kept root resolves its bookmark through the
// worker (the stored path follows a moved folder), checks it again as a
// root, and stores a changed path back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/apps/app_files/worker_relay.h"
#include "core/apps/store/grants.h"
#include "lib/base/context.h"

namespace fernwick::appfiles {

// What kept roots need of the core: the grant store, the window's worker
// and the configuration folder that no root may reach.
struct KeptRoots {
  pageapps::Grants* grants = nullptr;
  WorkerRelay* relay = nullptr;
  std::string config;
};

// The bookmark of path made by the worker; "" when it could not make one.
std::string BookmarkRoot(const KeptRoots& k, const base::Context& ctx, const std::string& path);
// The path a bookmark resolves to through the worker, if it resolves.
std::optional<std::string> ResolveRootBookmark(const KeptRoots& k, const base::Context& ctx,
                                               const std::string& bookmark);

// Stores root (with its bookmark) as kept by the app, bound to code,
// replacing the app's "files" grants of the same path.
base::Status PutKeptRoot(const KeptRoots& k, const std::string& app_id, const pageapps::Root& root,
                         const std::string& code);

// The app's "files" rows that answer "allow" and have a root, in order.
std::vector<pageapps::Grant> KeptGrants(const std::vector<pageapps::Grant>& rows);

// The grant's root followed (above); none when it is refused now.
std::optional<pageapps::Root> FollowRoot(const KeptRoots& k, const base::Context& ctx, const pageapps::Grant& g);

// A handle resolved: a pick of this load (picked, with an empty scope), or
// a kept root of 32 characters (the handle is the scope), the first grant
// of that scope followed.
struct HandleRoot {
  bool known = false;
  std::string scope;
  pageapps::Root root;
};
HandleRoot ResolveHandle(const KeptRoots& k, const base::Context& ctx, const std::optional<pageapps::Root>& picked,
                         const std::string& app_id, const std::string& handle);

}  // namespace fernwick::appfiles
