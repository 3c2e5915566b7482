#pragma once
// Pages for the tests and benchmarks that run real windows: files compressed as the asset store
// keeps them, and scripts with their placeholders filled in.

#include <brotli/encode.h>
#include <framework/app.hpp>

#include <array>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

inline std::vector<std::uint8_t> compress(std::string_view text, int quality = 5) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// `text` with every `from` replaced by `to`.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  return text;
}

// The pages of two windows: "main" shows /index.html, which runs /main.js, and "side" shows
// /side.html, which runs /side.js.
class TwoWindowPages {
 public:
  TwoWindowPages(std::string_view main_script, std::string_view side_script)
      : files_{compress(page("/main.js")), compress(main_script), compress(page("/side.js")), compress(side_script)},
        assets_{{{"/index.html", files_[0]}, {"/main.js", files_[1]}, {"/side.html", files_[2]}, {"/side.js", files_[3]}}},
        store_(assets_, std::span<const std::string_view>(), {}) {}
  TwoWindowPages(const TwoWindowPages&) = delete;

  const framework::AssetStore* store() const { return &store_; }

  static std::vector<framework::WindowConfig> windows() {
    framework::WindowConfig main, side;
    main.label = "main";
    side.label = "side";
    side.page = "side.html";
    return {main, side};
  }

 private:
  static std::string page(std::string_view script) {
    return "<!doctype html><html><head><script type=\"module\" src=\"" + std::string(script) + "\"></script></head></html>";
  }

  std::array<std::vector<std::uint8_t>, 4> files_;
  std::array<framework::StoredAsset, 4> assets_;
  framework::AssetStore store_;
};

}  // namespace testing_support
