// The documents of a served folder as its page helper bus sees them: who
// is calling (a page of the folder's own origin, or a program that sends
// no browser headers and no cookie), which document a request is about (a
// page's own address, or a program's file path), which paths are internal
// (hidden files and folders, the bookkeeping folder among them, and the
// core's own folder), whether helper programs may run for a page (its
// current save token on a folder with a public host), and keeping a
// document's bytes as a version before a helper handler attaches.
//
// A document is a regular file whose path begins with "/", ends in ".html"
// or ".fernwick" (exact case), lies inside the folder before and after its
// links are resolved, and is not internal. The adapter keeps no state; it
// reaches the folder's front without keeping it alive.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/served/front/front.h"
#include "core/agents/bus/adapters.h"
#include "lib/base/error.h"
#include "lib/http/request.h"

namespace fernwick::servedwire {

class WireDocuments {
 public:
  WireDocuments(std::weak_ptr<servedfront::RootServer> root, std::string internal_dir)
      : root_(std::move(root)), internal_dir_(std::move(internal_dir)) {}

  std::optional<wire::Document> At(const std::string& path) const;
  wire::Caller Caller(const http::Request& r) const;
  bool Internal(const std::string& path) const;
  bool MayUsePrograms(const wire::Document& doc, bool page, std::string_view token) const;
  base::Status OpenHistory(const wire::Document& doc) const;
  std::optional<wire::Document> Target(const http::Request& r, bool page, std::string_view path) const;

  // The adapter as the bus takes it (lease, unlease and poke do nothing).
  static wire::Documents Make(std::shared_ptr<const WireDocuments> self);

 private:
  std::weak_ptr<servedfront::RootServer> root_;
  std::string internal_dir_;
};

}  // namespace fernwick::servedwire
