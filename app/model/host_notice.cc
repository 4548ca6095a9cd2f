#include "app/model/host_notice.h"

namespace fernwick::app::model {

HostNoticeTarget HostNotice::opens() const {
  using S = SettingsPane;
  switch (kind) {
    case Kind::conflict:
      return {HostNoticeTarget::dashboard{"/needs-you"}};
    case Kind::keyStopped:
      return {HostNoticeTarget::settings{S::sync}};
    case Kind::addedToTeam:
      return {HostNoticeTarget::settings{S::folders}};
    case Kind::newAppFailed:
      return {HostNoticeTarget::settings{S::aiEditing}};
    case Kind::scriptsNotFixed:
    case Kind::appFirstCommandAfterEdit:
      break;
  }
  return {HostNoticeTarget::settings{S::apps}};
}

}  // namespace fernwick::app::model
