/*
 * Keeps the application's bundled assets as Brotli streams in caller-provided spans and
 * decompresses one on each lookup. resolve maps a request path to a stored key through a fixed
 * list of candidates, ending with index.html, and get expands the chosen stream in fixed-size
 * chunks. csp_hashes collects a page's own inline hashes plus the hashes shared by all pages, and
 * policy_with appends them to a policy's script-src directive along with an optional style nonce.
 */
#include <brotli/decode.h>
#include <framework/assets.hpp>

namespace framework {

// Only the spans are kept, so the caller's arrays must outlive the store.
AssetStore::AssetStore(std::span<const StoredAsset> assets, std::span<const std::string_view> script_hashes,
                       std::span<const InlineHashes> inline_hashes)
    : assets_(assets), script_hashes_(script_hashes), inline_hashes_(inline_hashes) {}

const StoredAsset* AssetStore::find(std::string_view key) const {
  // A linear scan; with duplicate keys the first entry wins.
  for (const auto& asset : assets_)
    if (asset.key == key) return &asset;
  return nullptr;
}

std::optional<std::vector<std::uint8_t>> AssetStore::get(std::string_view key) const {
  const StoredAsset* asset = find(key);
  if (!asset) return std::nullopt;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  size_t available_in = asset->brotli.size();
  const std::uint8_t* next_in = asset->brotli.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::uint8_t buffer[16384];
  // Decoding continues while the output buffer fills; a stream cut short ends with
  // NEEDS_MORE_INPUT and corrupt data with ERROR, and both yield nothing below.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), buffer, next_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Input left over after the stream's end is as corrupt as a stream cut short.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

std::vector<std::string> AssetStore::csp_hashes(std::string_view html_key) const {
  std::vector<std::string> hashes;
  // Hashes of the page's inline content come first, then the script hashes that apply to every
  // page.
  for (const auto& page : inline_hashes_)
    if (page.html_key == html_key)
      for (auto hash : page.hashes) hashes.emplace_back(hash);
  for (auto hash : script_hashes_) hashes.emplace_back(hash);
  return hashes;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A "%" needs two more characters; with bad hex, e.g. "%zz", it is kept literally, while
    // "a%20b" becomes "a b".
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::optional<AssetStore::Resolved> AssetStore::resolve(std::string_view request_path) const {
  std::string_view path = request_path;
  // Query and fragment are cut before decoding, so an encoded "?" stays part of the name.
  if (auto query = path.find_first_of("?#"); query != std::string_view::npos) path = path.substr(0, query);
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.starts_with('/')) decoded.erase(0, 1);
  if (decoded.empty()) decoded = "index.html";
  // For "/docs/?x=1" the tries are /docs, /docs.html, /docs/index.html and finally /index.html, so
  // unknown paths fall back to the main page.
  for (const std::string& candidate : {decoded, decoded + ".html", decoded + "/index.html", std::string("index.html")}) {
    std::string key = "/" + candidate;
    if (!find(key)) continue;
    if (auto bytes = get(key)) return Resolved{key, std::move(*bytes)};
    // A stream that does not decompress counts as missing, without falling back to the page.
    return std::nullopt;
  }
  return std::nullopt;
}

std::string policy_with(std::string_view policy, const std::vector<std::string>& script_hashes,
                        std::optional<std::string_view> style_nonce) {
  std::string out;
  size_t start = 0;
  bool first = true;
  // Using <= lets an empty policy, or a trailing empty directive, pass through the loop once
  // without output.
  while (start <= policy.size()) {
    size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view directive = policy.substr(start, end - start);
    while (!directive.empty() && directive.front() == ' ') directive.remove_prefix(1);
    while (!directive.empty() && directive.back() == ' ') directive.remove_suffix(1);
    if (!directive.empty()) {
      std::string text(directive);
      std::string_view name = directive.substr(0, directive.find(' '));
      // E.g. "default-src 'self'; script-src 'self'" with hash 'sha256-abc' becomes "default-src
      // 'self'; script-src 'self' 'sha256-abc'"; directives are rejoined with "; " after trimming
      // spaces.
      if (name == "script-src")
        for (const auto& hash : script_hashes) text += " " + hash;
      if (name == "style-src" && style_nonce) text += " 'nonce-" + std::string(*style_nonce) + "'";
      if (!first) out += "; ";
      out += text;
      first = false;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace framework
