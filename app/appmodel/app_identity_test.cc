#include "app/appmodel/app_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fernwick::app::appmodel {
namespace {

namespace fs = std::filesystem;
using C = AppIdentity::Case;

TEST(AppIdentity, ProductOnlyByItsExactIdentifier) {
  EXPECT_EQ(AppIdentity::of("com.fernwick.Fernwick").value, C::product);
  EXPECT_EQ(AppIdentity::of("com.fernwick.FernwickCandidate").value, C::candidate);
  EXPECT_EQ(AppIdentity::of("com.fernwick.fernwick").value, C::candidate);
  EXPECT_EQ(AppIdentity::of(std::nullopt).value, C::candidate);
  const std::map<std::string, std::string> home{{"HOME", "/tmp/cand"}};
  EXPECT_TRUE(AppIdentity{C::product}.hostEnvironment(home).empty());
  EXPECT_EQ(AppIdentity{C::candidate}.hostEnvironment(home), home);
  EXPECT_TRUE(AppIdentity{C::candidate}.usesCandidateHome());
  EXPECT_FALSE(AppIdentity{C::product}.usesCandidateHome());
  // Test builds carry the candidate identifier.
  EXPECT_EQ(AppIdentity::builtBundleID(), AppIdentity::candidateBundleID);
}

TEST(AppIdentity, OtherInstancesOfTheSameBundle) {
  char tmpl[] = "/tmp/fernwick-bundle-XXXXXX";
  const std::string root = ::mkdtemp(tmpl);
  const std::string bundle = root + "/Fernwick";
  fs::create_directories(bundle);
  fs::create_directories(root + "/other");
  fs::create_symlink(bundle, root + "/link");
  using R = AppIdentity::Running;
  EXPECT_EQ(AppIdentity::otherInstance(10, bundle, {{10, bundle}}), std::nullopt);
  EXPECT_EQ(AppIdentity::otherInstance(10, bundle, {{11, root + "/link"}}), 11);
  EXPECT_EQ(AppIdentity::otherInstance(10, bundle, {{12, root + "/other/../Fernwick/"}}), 12);
  EXPECT_EQ(AppIdentity::otherInstance(10, root + "/link", {{12, bundle}}), 12);
  EXPECT_EQ(AppIdentity::otherInstance(10, bundle, {R{13, std::nullopt}, {14, root + "/other"}, {15, bundle},
                                                    {16, bundle}}),
            15);
  fs::remove_all(root);
}

TEST(AppIdentity, LegacyCopiesAndTheCoreBesideTheApp) {
  EXPECT_TRUE(AppIdentity::isLegacyInstance(5, false, std::nullopt));
  EXPECT_TRUE(AppIdentity::isLegacyInstance(5, false, 6));
  EXPECT_FALSE(AppIdentity::isLegacyInstance(5, true, std::nullopt));
  EXPECT_FALSE(AppIdentity::isLegacyInstance(5, true, 6));
  EXPECT_TRUE(AppIdentity::isLegacyInstance(5, true, 5));

  char tmpl[] = "/tmp/fernwick-bundle-XXXXXX";
  const std::string root = ::mkdtemp(tmpl);
  EXPECT_FALSE(AppIdentity::hasHostBinary(root));
  std::ofstream(root + "/fernwick") << "#!/bin/sh\n";
  EXPECT_FALSE(AppIdentity::hasHostBinary(root));
  fs::permissions(root + "/fernwick", fs::perms::owner_all);
  EXPECT_TRUE(AppIdentity::hasHostBinary(root));
  fs::remove_all(root);
  fs::create_directories(root + "/fernwick");
  EXPECT_FALSE(AppIdentity::hasHostBinary(root));
  fs::remove_all(root);

  auto here = AppIdentity::bundlePath();
  ASSERT_TRUE(here);
  EXPECT_TRUE(fs::exists(*here + "/app_appmodel_test"));
}

}  // namespace
}  // namespace fernwick::app::appmodel
