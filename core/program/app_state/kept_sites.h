// What the sites registry asks of the kept save permission (kept_tokens.h):
// a site's registry changed, a site's first use restores its waiting record,
// and a waiting untrusted site is found and rebuilt by its address.
#pragma once

#include <memory>
#include <string>

namespace fernwick::flows {
class Site;
}

namespace fernwick::hoststate {


class KeptSites {
 public:
  // A site's registry changed: write soon (urgent: at once). Never blocks.
  virtual void Changed(bool urgent) = 0;
  // A site's first use: restores the waiting record of its key.
  virtual void RestoreKept(flows::Site& site) = 0;
  // A request for an address with no live site: rebuilds the waiting
  // untrusted site of that address (null when there is none).
  virtual std::shared_ptr<flows::Site> RestoreKeptSlug(const std::string& label) = 0;
  // The address of the waiting untrusted site that covers the document (a
  // site of that very file first, else the deepest folder site); "" when none.
  virtual std::string KeptSlugFor(const std::string& path) const = 0;

 protected:
  ~KeptSites() = default;
};

}  // namespace fernwick::hoststate
