#include "asset_protocol.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "app_core.hpp"

namespace framework::detail {

namespace {

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
  // The engine may outlive the application that registered the scheme.
  auto app = static_cast<std::weak_ptr<AppCore>*>(user_data)->lock();
  if (!app) return finish_not_found(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<AssetAnswer> answer;
  if (app->context.assets && uri && std::string_view(uri).starts_with("app://localhost"))
    answer = answer_asset(*app->context.assets, app->context.policy, path ? path : "/");
  if (!answer) {
    finish_not_found(request);
    return;
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (answer->policy) soup_message_headers_append(headers, "Content-Security-Policy", answer->policy->c_str());
  soup_message_headers_append(headers, "Content-Type", answer->mime_type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "app://localhost");
  GBytes* bytes = g_bytes_new(answer->body.data(), answer->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer->body.size()));
  webkit_uri_scheme_response_set_content_type(response, answer->mime_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  // These local references are dropped once the request has been finished with the response.
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_asset_protocol(AppCore& app, WebKitWebContext* context) {
  // The heap-held weak_ptr is freed by the destroy notify when the engine drops the scheme.
  webkit_web_context_register_uri_scheme(context, "app", on_request, new std::weak_ptr<AppCore>(app.weak_from_this()),
                                         [](gpointer data) { delete static_cast<std::weak_ptr<AppCore>*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marking the scheme secure and CORS-enabled lets its pages count as a secure context and make
  // cross-origin requests to it.
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
}

}  // namespace framework::detail
