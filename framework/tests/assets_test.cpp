/*
 * Tests AssetStore over a fixed set of compressed assets: decompression on get, refusal of a
 * corrupt stream, how resolve maps request paths to stored keys, and the order of CSP hashes.
 * policy_with is tested on its own.
 */
#include <framework/assets.hpp>
#include <gtest/gtest.h>

#include <array>
#include "support/pages.hpp"

namespace {

using testing_support::compress;

// Members initialise in declaration order, so the byte vectors exist before the asset table built
// from them, and the table exists before store.
struct Fixture {
  std::vector<std::uint8_t> page = compress("<html>page</html>");
  std::vector<std::uint8_t> style = compress("body{}");
  std::vector<std::uint8_t> nested = compress("<html>docs</html>");
  // Bytes that compress did not produce, so decompressing them fails.
  std::vector<std::uint8_t> corrupt = {0x1b, 0x03, 0x00, 0xff, 0x01};
  std::array<framework::StoredAsset, 4> assets{{{"/index.html", page},
                                                {"/assets/site.css", style},
                                                {"/docs/index.html", nested},
                                                {"/broken.js", corrupt}}};
  std::array<std::string_view, 1> scripts{"'sha256-abc'"};
  std::array<std::string_view, 1> page_inline{"'sha256-inline'"};
  // Inline hashes are listed only for '/index.html'; the scripts list applies to every page.
  std::array<framework::InlineHashes, 1> inline_hashes{{{"/index.html", page_inline}}};
  framework::AssetStore store{assets, scripts, inline_hashes};
};

TEST(AssetStore, GetDecompressesTheStoredStream) {
  Fixture f;
  auto bytes = f.store.get("/assets/site.css");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "body{}");
  EXPECT_FALSE(f.store.get("/missing.css"));
}

TEST(AssetStore, CorruptStreamIsNotFound) {
  Fixture f;
  // A stream that fails to decompress is reported as missing by both get and resolve.
  EXPECT_FALSE(f.store.get("/broken.js"));
  EXPECT_FALSE(f.store.resolve("/broken.js"));
}

TEST(AssetStore, ResolveFallsBackToThePage) {
  Fixture f;
  // Each row pairs a request path with the stored key resolve should land on. Empty and '/' give
  // the page, and unknown paths fall back to it. A trailing slash is dropped, a directory gives
  // its index.html and percent escapes are decoded. A path climbing above the root stays on the
  // page.
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"", "/index.html"},          {"/", "/index.html"},         {"/tasks", "/index.html"},
      {"/assets/site.css", "/assets/site.css"}, {"/assets/site.css/", "/assets/site.css"},
      {"/docs", "/docs/index.html"}, {"/docs/", "/docs/index.html"}, {"/%61ssets/site.css", "/assets/site.css"},
      {"/index", "/index.html"},    {"/a/../../etc/passwd", "/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto resolved = f.store.resolve(c.path);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->key, c.key);
  }
}

TEST(AssetStore, CspHashesListInlineHashesBeforeGlobalOnes) {
  Fixture f;
  // Page-specific inline hashes come first, then the global ones; a page with no inline hashes
  // gets only the global list.
  EXPECT_EQ(f.store.csp_hashes("/index.html"), (std::vector<std::string>{"'sha256-inline'", "'sha256-abc'"}));
  EXPECT_EQ(f.store.csp_hashes("/other.html"), (std::vector<std::string>{"'sha256-abc'"}));
}

TEST(Policy, HashesGoToScriptSrcAndTheNonceToStyleSrc) {
  std::string policy = framework::policy_with("default-src 'self'; script-src 'self'; style-src 'self'",
                                              {"'sha256-a'", "'sha256-b'"}, "n1");
  // Hashes are appended to script-src and the nonce to style-src as 'nonce-n1'. With neither, the
  // policy comes back unchanged.
  EXPECT_EQ(policy, "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; style-src 'self' 'nonce-n1'");
  EXPECT_EQ(framework::policy_with("script-src 'self'; style-src 'self'", {}, std::nullopt),
            "script-src 'self'; style-src 'self'");
}

}  // namespace
