// The page a page call comes from: the page file, the served folder that
// holds it (empty for a single file) and the page's own address as it
// reports it in the "Document-URL" request header.
#pragma once

#include <string>

namespace fernwick::pagecall {

struct Ref {
  std::string path;
  std::string root;
  std::string document_url;
  // path is already the page's canonical path (links resolved): the served
  // folders resolve it on their way, so the call need not again.
  bool resolved = false;
  // root's canonical path when the served folder knows it already (the
  // page, resolved, lies below it); empty when it must be resolved.
  std::string canonical_root;
};

}  // namespace fernwick::pagecall
