// The store compiled into the executable against the page build it was made from.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

#include "context/configuration.hpp"
#include "support/test_files.hpp"

namespace {

namespace fs = std::filesystem;
// The asset store compiled into the test executable.
const framework::AssetStore& store() { return framework::embedded_assets(); }

// The page build output, located under the repository root taken from CORVANTA_REPO_ROOT.
fs::path dist() { return fs::path(std::getenv("CORVANTA_REPO_ROOT")) / "apps/client/dist"; }

std::string read(const fs::path& path) {
  // Binary mode, so the bytes compare exactly with the stored ones.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(EmbeddedAssets, EveryFileOfThePageBuildRoundTrips) {
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist())) {
    if (!entry.is_regular_file()) continue;
    // Keys are the generic relative path with a leading slash, e.g. dist/assets/app.js gives
    // "/assets/app.js".
    std::string key = "/" + fs::relative(entry.path(), dist()).generic_string();
    SCOPED_TRACE(key);
    auto bytes = store().get(key);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), read(entry.path()));
    ++files;
  }
  // Every file on disk was found, and equal counts mean the store holds no extra entries.
  EXPECT_EQ(files, store().iter().size());
}

TEST(EmbeddedAssets, EveryScriptHashIsTheHashOfTheServedBytes) {
  std::vector<std::string> expected;
  for (const auto& asset : store().iter()) {
    if (!asset.key.ends_with(".js")) continue;
    auto bytes = store().get(asset.key);
    ASSERT_TRUE(bytes);
    // Expected hashes come from the bytes the store serves, not from the files on disk.
    expected.push_back(test_support::script_hash_source({reinterpret_cast<const char*>(bytes->data()), bytes->size()}));
  }
  ASSERT_FALSE(expected.empty());
  auto hashes = store().csp_hashes("/index.html");
  // Both sides are sorted so that only the set of hashes is compared, not their order.
  std::sort(expected.begin(), expected.end());
  std::sort(hashes.begin(), hashes.end());
  EXPECT_EQ(hashes, expected);
  // Every hash has the same fixed length of 53 characters.
  for (const auto& hash : hashes) EXPECT_EQ(hash.size(), 53u);
}

TEST(EmbeddedAssets, PagesComeWithThePolicyAndOtherFilesWithout) {
  const auto policy = corvanta::context::content_security_policy;
  // The root, an empty path, a route without a file, and the page itself all resolve to
  // /index.html.
  for (const char* path : {"/", "", "/tasks", "/index.html"}) {
    SCOPED_TRACE(path);
    auto answer = framework::answer_asset(store(), policy, path);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->key, "/index.html");
    EXPECT_EQ(answer->mime_type, "text/html");
    ASSERT_TRUE(answer->policy);
    EXPECT_NE(answer->policy->find("script-src 'self' 'sha256-"), std::string::npos);
    // The policy must list every script hash the store computes for the page.
    for (const auto& hash : store().csp_hashes("/index.html")) EXPECT_NE(answer->policy->find(hash), std::string::npos);
    EXPECT_NE(answer->body.find("<title>Corvanta — Your growth workspace</title>"), std::string::npos);
  }
  for (const auto& asset : store().iter()) {
    if (!asset.key.ends_with(".css")) continue;
    auto answer = framework::answer_asset(store(), policy, asset.key);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->mime_type, "text/css");
    // Stylesheets are served with no policy at all.
    EXPECT_FALSE(answer->policy);
  }
}

}  // namespace
