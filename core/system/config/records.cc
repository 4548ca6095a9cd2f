// The special members of the settings records, compiled here once instead of
// in every unit that keeps one.
#include "core/system/config/records.h"

namespace fernwick::config {

Record::Record() noexcept = default;
Record::Record(const Record&) = default;
Record::Record(Record&&) noexcept = default;
Record& Record::operator=(const Record&) = default;
Record& Record::operator=(Record&&) noexcept = default;
Record::~Record() = default;
bool Record::operator==(const Record&) const = default;

}  // namespace fernwick::config
