// The ground of the update tests: an install folder a user owns
// (~/.local/lib/fernwick/fernwick with ~/.local/bin/fernwick linking to it),
// the https feed server over a folder of files, feeds signed with openssl
// and the self-updater's round (update_check).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/base/process.h"
#include "tests/host/host_process.h"

namespace fernwick::testing {

std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);

// One signature entry: a key id and the key (a PEM file) that signs.
struct FeedSigner {
  std::string key_id;
  std::string pem;
};
// The feed envelope of payload signed by signers, in order.
std::string SignedFeed(const std::string& payload, const std::vector<FeedSigner>& signers);
// The release record of version with one linux-amd64 artifact.
std::string ReleaseRecord(const std::string& version, const std::string& url, const std::string& sha256,
                          int64_t size, const std::string& more_artifacts = "");

class FeedServer {
 public:
  // Serves root over https on a port of its own.
  explicit FeedServer(const std::string& root);
  ~FeedServer();
  std::string URL(const std::string& name) const;

 private:
  base::Process proc_;
  int port_ = 0;
};

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Puts program at the install path (a copy, 0755).
  void Install(const std::string& program);
  // Runs one round of the self-updater for a core of version current; its
  // output lines.
  std::string Check(const std::string& feed_url, const std::string& current = "2.3.0");
  // Gzips file into the feed folder as name; its size and SHA-256.
  std::pair<int64_t, std::string> Publish(const std::string& file, const std::string& name);
  // Ends the processes that the programs under test started on their own
  // (new and relaunched versions): those that still hold the install.
  void EndStrays();

  HostFolders f;
  std::string lib_dir, install, bin, updates, feed_dir;
  std::unique_ptr<FeedServer> server;
};

}  // namespace fernwick::testing
