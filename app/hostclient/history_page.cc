#include "app/hostclient/history_page.h"

#include <tuple>

#include "app/coding/date.h"
#include "app/coding/decode.h"
#include "app/coding/encode.h"
#include "app/hostwire/display_text.h"
#include "app/strings/strings.h"

namespace fernwick::app::hostclient {

namespace {

using coding::Field;
using Entry = WireHistoryPage::Entry;

constexpr auto kEntryFields = std::tuple{
    Field{"id", &Entry::id},
    Field{"at", &Entry::at},
    Field{"kind", &Entry::kind},
    Field{"path", &Entry::path},
};

constexpr auto kPageFields = std::tuple{
    Field{"entries", &WireHistoryPage::entries},
    Field{"next", &WireHistoryPage::next},
};

std::optional<base::SysTime> Instant(const std::string& at) {
  if (auto t = coding::ParseDateWithFraction(at)) return t;
  return coding::ParseDateWithoutFraction(at);
}

}  // namespace

base::Result<Entry> Entry::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<Entry>(v, at, kEntryFields);
}
json::Value Entry::ToJSON() const { return coding::EncodeRecord(*this, kEntryFields); }

base::Result<WireHistoryPage> WireHistoryPage::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireHistoryPage>(v, at, kPageFields);
}
json::Value WireHistoryPage::ToJSON() const { return coding::EncodeRecord(*this, kPageFields); }

model::HistoryPage WireHistoryPage::page(base::SysTime now, const hostwire::TimeZone& calendar) const {
  model::HistoryPage out;
  out.next = next;
  for (const Entry& e : entries) {
    auto kind = model::FromRaw<model::HistoryEntry::Kind>(e.kind);
    if (!kind) continue;
    model::HistoryEntry entry;
    entry.id = e.id;
    entry.kind = *kind;
    entry.title = strings::History::entry(*kind, e.path);
    if (auto when = Instant(e.at)) {
      entry.time = hostwire::TimeOfDayText(*when, calendar);
      entry.day = calendar.DayOf(*when) == calendar.DayOf(now) ? "Today" : hostwire::DateText(*when, calendar);
    } else {
      entry.time.clear();
      entry.day.clear();
    }
    out.entries.push_back(std::move(entry));
  }
  return out;
}

}  // namespace fernwick::app::hostclient
