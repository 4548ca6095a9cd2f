#include "app/hostwire/case_name.h"

#include <gtest/gtest.h>

namespace fernwick::app::hostwire {
namespace {

using Act = HostAction;

TEST(CaseName, NamesTheCaseWhateverItsArguments) {
  const std::pair<HostAction, std::string_view> cases[] = {
      {Act{Act::setServed{"f1", true}}, "setServed"},
      {Act{Act::setServed{"f2", false}}, "setServed"},
      {Act{Act::openDocument{"d1"}}, "openDocument"},
      {Act{Act::answer{}}, "answer"},
      {Act{Act::restartHost{}}, "restartHost"},
      {Act{Act::stopOpeningFiles{}}, "stopOpeningFiles"},
  };
  for (const auto& [action, name] : cases) EXPECT_EQ(caseName(action), name);
}

}  // namespace
}  // namespace fernwick::app::hostwire
