#include "asset_protocol.hpp"

#include <libsoup/soup.h>
#include <openssl/rand.h>
#include <webkit2/webkit2.h>

#include "app_core.hpp"

namespace framework::detail {

namespace {

std::string mime_type(const std::string& key, const std::vector<std::uint8_t>& bytes) {
  static const std::pair<const char*, const char*> known[] = {
      {".html", "text/html"},      {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},        {".svg", "image/svg+xml"},    {".png", "image/png"},
      {".woff2", "font/woff2"},    {".woff", "font/woff"},       {".json", "application/json"},
      {".ico", "image/x-icon"},    {".webp", "image/webp"},      {".txt", "text/plain"},
      {".wasm", "application/wasm"}, {".jpg", "image/jpeg"},     {".jpeg", "image/jpeg"},
  };
  for (auto [extension, type] : known)
    if (key.ends_with(extension)) return type;
  gboolean uncertain = FALSE;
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
  for (unsigned char byte : raw) nonce += {digits[byte >> 4], digits[byte & 15]};
  return nonce;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* app = static_cast<AppCore*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!app->context.assets || !uri || !std::string_view(uri).starts_with("app://localhost")) {
    finish_not_found(request);
    return;
  }
  auto resolved = app->context.assets->resolve(path ? path : "/");
  if (!resolved) {
    finish_not_found(request);
    return;
  }
  std::string type = mime_type(resolved->key, resolved->bytes);
  std::string body(resolved->bytes.begin(), resolved->bytes.end());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (resolved->key.ends_with(".html")) {
    std::optional<std::string> nonce;
    if (body.find(style_nonce_placeholder) != std::string::npos) {
      nonce = fresh_nonce();
      replace_all(body, style_nonce_placeholder, *nonce);
    }
    std::string policy = policy_with(app->context.policy, app->context.assets->csp_hashes(resolved->key), nonce);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  }
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "app://localhost");
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_asset_protocol(AppCore& app, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, "app", on_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
}

}  // namespace framework::detail
