#pragma once
// The embedded asset store: every file of a page build, keyed by URL path, each kept as one
// Brotli stream, with the SHA-256 hashes of the scripts for the content security policy.
// Immutable; any thread may read it at any time.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

struct StoredAsset {
  std::string_view key;  // "/index.html"
  std::span<const std::uint8_t> brotli;
};

struct InlineHashes {
  std::string_view html_key;
  std::span<const std::string_view> hashes;
};

class AssetStore {
 public:
  AssetStore(std::span<const StoredAsset> assets, std::span<const std::string_view> script_hashes,
             std::span<const InlineHashes> inline_hashes);

  void setup() const {}

  // The decompressed bytes, or nothing for an unknown key or a stream that does not decompress.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  std::span<const StoredAsset> iter() const { return assets_; }

  // That page's inline-script hashes followed by the global script hashes, each "'sha256-...'".
  std::vector<std::string> csp_hashes(std::string_view html_key) const;

  struct Resolved {
    std::string key;
    std::vector<std::uint8_t> bytes;
  };
  // The lookup of the asset protocol: one trailing "/" dropped, percent-decoded, then the path,
  // the path + ".html", the path + "/index.html" and "index.html", in that order.
  std::optional<Resolved> resolve(std::string_view request_path) const;

 private:
  const StoredAsset* find(std::string_view key) const;
  std::span<const StoredAsset> assets_;
  std::span<const std::string_view> script_hashes_;
  std::span<const InlineHashes> inline_hashes_;
};

// The policy served with an HTML page: the hashes appended to "script-src" and, where the page
// carries the style-nonce placeholder, the nonce added to "style-src".
std::string policy_with(std::string_view policy, const std::vector<std::string>& script_hashes,
                        std::optional<std::string_view> style_nonce);

// What the asset protocol answers for one request path: the bytes, their type and, for an HTML
// page, the policy header. Nothing when the path resolves to no asset.
struct AssetAnswer {
  std::string key;
  std::string mime_type;
  std::optional<std::string> policy;
  std::string body;
};
std::optional<AssetAnswer> answer_asset(const AssetStore& store, std::string_view policy, std::string_view path);

// The placeholder that the framework replaces by a fresh nonce in an HTML page.
inline constexpr std::string_view style_nonce_placeholder = "__FRAMEWORK_STYLE_NONCE__";

// Defined by the generated store of the executable that links one.
const AssetStore& embedded_assets();

}  // namespace framework
