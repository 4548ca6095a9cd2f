// A snapshot's keys and the members they hold, in the order they are
// written: the table that host_snapshot_read.cc reads and
// host_snapshot_write.cc writes (the two are compiled apart, as each takes a
// unit several seconds).
#pragma once

#include <tuple>

#include "app/coding/field.h"
#include "app/model/host_snapshot.h"

namespace fernwick::app::model::snapshot_fields {

using coding::DefaultField;
using coding::Field;
using S = HostSnapshot;

inline constexpr auto kFields = std::tuple{
    Field{"documents", &S::documents},
    Field{"folders", &S::folders},
    Field{"programs", &S::programs},
    Field{"requests", &S::requests},
    Field{"waiting", &S::waiting},
    Field{"sync", &S::sync},
    Field{"update", &S::update},
    Field{"preferences", &S::preferences},
    Field{"localMoveOffer", &S::localMoveOffer},
    Field{"hostStopped", &S::hostStopped},
    Field{"rev", &S::rev},
    Field{"epoch", &S::epoch},
    Field{"host", &S::host},
    Field{"hostCounts", &S::hostCounts},
    Field{"moveFolders", &S::moveFolders},
    DefaultField{"moveBlockers", &S::moveBlockers},
    DefaultField{"recoveredChanges", &S::recoveredChanges},
    DefaultField{"readAccess", &S::readAccess},
    DefaultField{"deniedDocuments", &S::deniedDocuments},
    DefaultField{"installedApps", &S::installedApps},
    DefaultField{"runningNow", &S::runningNow},
    DefaultField{"pageGrants", &S::pageGrants},
    DefaultField{"serviceGrants", &S::serviceGrants},
    Field{"newApp", &S::newApp},
    Field{"notice", &S::notice},
    DefaultField{"offline", &S::offline},
    DefaultField{"programsRetiredNotice", &S::programsRetiredNotice},
    DefaultField{"linkedFiles", &S::linkedFiles},
};

}  // namespace fernwick::app::model::snapshot_fields
