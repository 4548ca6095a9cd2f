#include "app/hostwire/case_name.h"

#include <gtest/gtest.h>

namespace fernwick::app::hostwire {
namespace {

using A = HostAction;

TEST(CaseName, NamesTheCaseWhateverItsArguments) {
  const std::pair<HostAction, std::string_view> cases[] = {
      {A{A::setServed{"f1", true}}, "setServed"},
      {A{A::setServed{"f2", false}}, "setServed"},
      {A{A::openDocument{"d1"}}, "openDocument"},
      {A{A::answer{}}, "answer"},
      {A{A::restartHost{}}, "restartHost"},
      {A{A::stopOpeningFiles{}}, "stopOpeningFiles"},
  };
  for (const auto& [action, name] : cases) EXPECT_EQ(caseName(action), name);
}

}  // namespace
}  // namespace fernwick::app::hostwire
