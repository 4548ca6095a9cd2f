// A snapshot's keys and the members they hold, in the order they are
// written: the table that snapshot_read.cc reads and snapshot_write.cc writes
// (the two are compiled apart, as each takes a unit several seconds).
#pragma once

#include <tuple>

#include "app/coding/field.h"
#include "app/records/snapshot.h"

namespace fernwick::app::records::snapshot_fields {

using coding::Field;
using coding::NullField;
using S = WireSnapshot;

inline constexpr auto kSnapshotFields = std::tuple{
    Field{"v", &S::v},
    Field{"rev", &S::rev},
    Field{"epoch", &S::epoch},
    Field{"host", &S::host},
    Field{"documents", &S::documents},
    Field{"folders", &S::folders},
    Field{"programs", &S::programs},
    Field{"requests", &S::requests},
    Field{"waiting", &S::waiting},
    Field{"counts", &S::counts},
    Field{"sync", &S::sync},
    Field{"update", &S::update},
    Field{"preferences", &S::preferences},
    NullField{"move", &S::move},
    Field{"recoveredChanges", &S::recoveredChanges},
    Field{"fileTypes", &S::fileTypes},
    Field{"readAccess", &S::readAccess},
    Field{"deniedDocuments", &S::deniedDocuments},
    Field{"installedApps", &S::installedApps},
    Field{"runningNow", &S::runningNow},
    Field{"pageGrants", &S::pageGrants},
    Field{"serviceGrants", &S::serviceGrants},
    Field{"newApp", &S::newApp},
    Field{"notice", &S::notice},
    Field{"offline", &S::offline},
    Field{"programsRetiredNotice", &S::programsRetiredNotice},
    Field{"linkedFiles", &S::linkedFiles},
};

}  // namespace fernwick::app::records::snapshot_fields
