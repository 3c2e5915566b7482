// Request paths of the page's own origin, looked up in an asset store shaped like the embedded
// one: pages, scripts, a nested index, the overlay page with its style nonce, a broken stream.
#include <brotli/encode.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <framework/assets.hpp>

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  check(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                              reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

struct Store {
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<framework::StoredAsset> assets;
  std::vector<std::string_view> hashes{"'sha256-a'", "'sha256-b'"};
  std::vector<framework::InlineHashes> inline_hashes;
  std::unique_ptr<framework::AssetStore> store;

  Store() {
    const std::pair<std::string_view, std::string_view> files[] = {
        {"/index.html", "<!doctype html><div id=root></div>"},
        {"/agent-cursor.html", "<style nonce=\"__FRAMEWORK_STYLE_NONCE__\"></style>"},
        {"/assets/index-1.js", "export {}"},
        {"/docs/index.html", "<p>docs</p>"},
        {"/fonts/a.woff2", "wOF2"},
    };
    streams.reserve(std::size(files) + 1);
    for (auto [key, text] : files) {
      streams.push_back(compress(text));
      assets.push_back({key, streams.back()});
    }
    streams.push_back({0xff, 0x00, 0x13});
    assets.push_back({"/broken.js", streams.back()});
    inline_hashes.push_back({"/index.html", {}});
    store = std::make_unique<framework::AssetStore>(assets, hashes, inline_hashes);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Store fixture;
  std::string_view path(reinterpret_cast<const char*>(data), size);
  auto answer = framework::answer_asset(*fixture.store, "default-src 'self'; script-src 'self'; style-src 'self'", path);
  // Every path is a file of the store, the application page in its place, or the broken one.
  if (!answer) return 0;
  bool known = false;
  for (const auto& asset : fixture.assets) known = known || asset.key == answer->key;
  check(known && answer->key != "/broken.js");
  check(answer->key.ends_with(".html") == answer->policy.has_value());
  check(answer->body.find(framework::style_nonce_placeholder) == std::string::npos);
  return 0;
}
