/*
 * Fixed and formatted message texts for the HTTP service, plus a table from status codes to
 * standard reason phrases. The formatting functions append the given name, URL or scheme to a
 * fixed lead, so each call returns a new string.
 */
#pragma once
// The HTTP service's own messages; they reach the page as the text of the rejected call.

#include <string>
#include <string_view>

namespace framework::http::errors {

inline const std::string invalid_header_name = "Invalid header name.";
// The header name is quoted as given, so "X-Id" gives "Invalid value of header X-Id: line breaks
// are not allowed."
inline std::string invalid_header_value(std::string_view name) {
  return "Invalid value of header " + std::string(name) + ": line breaks are not allowed.";
}
inline const std::string invalid_method = "Invalid request method.";
inline const std::string body_with_get = "A GET or HEAD request cannot have a body.";
inline std::string invalid_url(std::string_view url) { return "Invalid URL: " + std::string(url); }
inline std::string unsupported_scheme(std::string_view scheme) {
  return "Unsupported URL scheme: " + std::string(scheme);
}
inline std::string not_allowed(std::string_view url) {
  // The URL is appended as given; plugin.cpp passes the request's current URL in its serialized
  // form.
  return "url not allowed on the configured scope: " + std::string(url);
}
inline const std::string unknown_request = "The request does not exist or has ended.";
inline const std::string already_sent = "The request was already sent.";
inline const std::string cancelled = "The request was cancelled.";
inline const std::string body_cancelled = "The response body was cancelled.";
inline const std::string stopped = "The HTTP service stopped.";
inline const std::string no_memory = "Out of memory.";
inline const std::string no_response = "The server sent no response.";
inline const std::string bad_redirect = "The server redirected to an unsupported address.";
inline const std::string body_redirect = "A redirect that repeats a streamed request body cannot be followed.";
inline const std::string body_dropped = "The request body is not sent after this redirect.";

// Maps a status code to its phrase, so 404 gives "Not Found" and 308 gives "Permanent Redirect".
inline std::string reason_phrase(long status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // Any unlisted code, such as 418, 0 or a negative value, yields an empty string, so a caller
    // may get no phrase at all.
    default: return "";
  }
}

}  // namespace framework::http::errors
