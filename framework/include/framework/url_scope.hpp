#pragma once
// URL allow-lists of the services that open or fetch URLs. A scope entry is a JSON object whose
// "url" is a pattern and, for the opener, whose optional "app" names the only application the URL
// may be opened with. In a pattern "*" stands for any run of characters; as a host, "*" is any
// host and "*.example.com" any subdomain of example.com. A pattern without a port admits the
// scheme's default port (any port when its host is the lone "*"); one without a path admits any
// path. Query and fragment never take part. A matching deny entry wins over every allow entry.
// Pure functions; any thread.

#include <framework/ipc.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace framework {

// A URL taken apart for matching. Hierarchical URLs ("scheme://host...") have a host and a
// path; opaque ones ("mailto:...") keep everything after the colon in `opaque`.
struct UrlParts {
  std::string scheme;  // lower case, without ":"
  bool hierarchical = false;
  std::string userinfo;
  std::string host;           // lower case; IPv6 literals keep their brackets
  std::optional<int> port;    // the written port, or the scheme's default
  std::string path;           // dot segments resolved; "/" at least for http and https
  std::string query;          // without "?"
  std::string fragment;       // without "#"
  std::string opaque;

  // Scheme, authority, path and query, as sent on the wire (no fragment).
  std::string serialize() const;
};

// Strict: refuses white space, control characters, backslashes, non-ASCII text, a malformed
// port and a hierarchical URL without a host.
std::optional<UrlParts> parse_url(std::string_view url);

bool url_pattern_matches(std::string_view pattern, const UrlParts& url);

// Whether the scope admits `url`, opened with `app` (nothing: the default application).
bool scope_allows(const Scope& scope, const UrlParts& url, std::optional<std::string_view> app = std::nullopt);
bool scope_allows(const Scope& scope, std::string_view url, std::optional<std::string_view> app = std::nullopt);

}  // namespace framework
