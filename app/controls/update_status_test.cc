#include "app/controls/update_status.h"

#include <gtest/gtest.h>

namespace fernwick::app::controls {
namespace {

TEST(UpdateStatus, RelativeTimesTakeTheLargestWholeUnitFromAMinuteOn) {
  const struct {
    double ago;
    const char* text;
  } cases[] = {
      {0, "just now"},           {59.9, "just now"},         {-5, "just now"},
      {60, "1 minute ago"},      {119, "1 minute ago"},      {120, "2 minutes ago"},
      {3599, "59 minutes ago"},  {3600, "1 hour ago"},       {3 * 3600 + 59, "3 hours ago"},
      {86400, "1 day ago"},      {6 * 86400, "6 days ago"},  {7 * 86400, "1 week ago"},
      {29 * 86400, "4 weeks ago"}, {31 * 86400, "1 month ago"}, {364 * 86400, "11 months ago"},
      {365 * 86400, "1 year ago"}, {800 * 86400, "2 years ago"},
  };
  for (const auto& c : cases) EXPECT_EQ(UpdateStatus::relativeTime(c.ago), c.text) << c.ago;
}

}  // namespace
}  // namespace fernwick::app::controls
