/*
 * Turns a request path into a complete answer for the asset scheme: the resolved key, its
 * decompressed bytes, a MIME type, and for HTML pages a content security policy. Types come from a
 * fixed extension table, with GIO's content sniffing as the fallback. When an HTML body contains
 * the style nonce placeholder, one fresh random nonce replaces every occurrence and is also added
 * to the policy's style-src.
 */
#include <gio/gio.h>
#include <openssl/rand.h>

#include <framework/assets.hpp>

namespace framework {

namespace {

std::string mime_type(const std::string& key, const std::vector<std::uint8_t>& bytes) {
  static const std::pair<const char*, const char*> known[] = {
      {".html", "text/html"},      {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},        {".svg", "image/svg+xml"},    {".png", "image/png"},
      {".woff2", "font/woff2"},    {".woff", "font/woff"},       {".json", "application/json"},
      {".ico", "image/x-icon"},    {".webp", "image/webp"},      {".txt", "text/plain"},
      {".wasm", "application/wasm"}, {".jpg", "image/jpeg"},     {".jpeg", "image/jpeg"},
  };
  // Matched by suffix in table order; the first extension that ends the key decides.
  for (auto [extension, type] : known)
    if (key.ends_with(extension)) return type;
  gboolean uncertain = FALSE;
  // Guesses from both the file name and its bytes; when GIO has no type, octet-stream is used.
  char* guessed = g_content_type_guess(key.c_str(), bytes.data(), bytes.size(), &uncertain);
  char* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
  std::string type = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(guessed);
  return type;
}

std::string fresh_nonce() {
  unsigned char raw[16];
  RAND_bytes(raw, sizeof raw);
  static const char digits[] = "0123456789abcdef";
  std::string nonce;
  // Each of the 16 random bytes becomes two lowercase hex digits, so the nonce is 32 characters
  // long.
  for (unsigned char byte : raw) nonce += {digits[byte >> 4], digits[byte & 15]};
  return nonce;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // Searching resumes after the inserted text, so a replacement that contains the placeholder is
  // never scanned again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::optional<AssetAnswer> answer_asset(const AssetStore& store, std::string_view policy, std::string_view path) {
  auto resolved = store.resolve(path);
  if (!resolved) return std::nullopt;
  AssetAnswer answer;
  answer.key = resolved->key;
  answer.mime_type = mime_type(resolved->key, resolved->bytes);
  answer.body.assign(resolved->bytes.begin(), resolved->bytes.end());
  if (resolved->key.ends_with(".html")) {
    std::optional<std::string> nonce;
    // A nonce is made only when the page asks for one; only HTML answers carry a policy at all.
    if (answer.body.find(style_nonce_placeholder) != std::string::npos) {
      nonce = fresh_nonce();
      replace_all(answer.body, style_nonce_placeholder, *nonce);
    }
    answer.policy = policy_with(policy, store.csp_hashes(resolved->key), nonce);
  }
  return answer;
}

}  // namespace framework
