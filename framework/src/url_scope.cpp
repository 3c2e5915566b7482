/*
 * Parses URLs into UrlParts, normalises them, and decides whether a Scope lets a URL through.
 * parse_url lowercases the scheme and host, fills in the scheme's default port and resolves dot
 * segments in the path, so url_pattern_matches can compare a pattern against one canonical form.
 * serialize writes those parts back out, leaving out the fragment and any default port.
 * scope_allows checks every deny entry first and then the allow entries, matching each one through
 * entry_matches and url_pattern_matches.
 */
#include <framework/authority.hpp>
#include <framework/url_scope.hpp>

#include <algorithm>
#include <charconv>
#include <vector>

namespace framework {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // Only ASCII A–Z change; every other byte, non-ASCII included, passes through as it is.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return out;
}

// Also serves as the test for a web scheme: only http, https, ws and wss have a default port.
std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

bool is_dot(std::string_view segment) { return segment == "." || lower(segment) == "%2e"; }

// Any mix of a literal and a percent-encoded dot, in either case, counts as '..'.
bool is_dot_dot(std::string_view segment) {
  const std::string s = lower(segment);
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// Dot segments are resolved the way a browser resolves them, encoded dots included, so a pattern
// sees the path the request will really name.
std::string resolve_dots(std::string_view path) {
  std::vector<std::string_view> out;
  // Starts at 1 to skip the leading slash; parse_url only passes a path that begins with '/'.
  size_t start = 1;
  bool trailing = false;
  // A trailing slash leaves an empty last segment, which is kept, so '/a/./b/../c/' yields the
  // segments a, c and '' and the result '/a/c/'. In '/a//b' the empty middle segment is kept too.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    const bool last = end == path.size();
    trailing = false;
    if (is_dot(segment)) {
      trailing = true;
    } else if (is_dot_dot(segment)) {
      // A '..' at the root is dropped rather than climbing above it, so '/../x' gives '/x'.
      if (!out.empty()) out.pop_back();
      trailing = true;
    } else {
      out.push_back(segment);
    }
    if (last) break;
    start = end + 1;
  }
  std::string result;
  for (auto segment : out) {
    result += '/';
    result += segment;
  }
  // A path ending in a dot segment names a directory, so '/a/b/..' becomes '/a/'. A path that
  // resolves to nothing becomes '/'.
  if (trailing || result.empty()) result += '/';
  return result;
}

bool parse_port(std::string_view text, int& port) {
  // Five characters at most, and from_chars must consume the whole text, so '80x' and '' are
  // refused; 65535 is the highest value taken.
  if (text.empty() || text.size() > 5) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  return ec == std::errc() && end == text.data() + text.size() && port <= 65535;
}

bool host_matches(std::string_view pattern, std::string_view host) {
  // Lowercasing is done by the callers: parse_url lowercases URL hosts and url_pattern_matches
  // lowercases the pattern.
  if (pattern == "*") return !host.empty();
  if (pattern.starts_with("*.")) {
    std::string_view suffix = pattern.substr(1);  // ".example.com"
    // The host needs a non-empty label before the suffix. '*.example.com' takes 'a.example.com'
    // and 'a.b.example.com' but not 'example.com' or '..example.com'.
    return host.size() > suffix.size() && host.ends_with(suffix) && host[host.size() - suffix.size() - 1] != '.';
  }
  return pattern == host;
}

}  // namespace

std::string UrlParts::serialize() const {
  std::string out = scheme + ":";
  if (!hierarchical) return out + opaque;
  out += "//";
  if (!userinfo.empty()) out += userinfo + "@";
  out += host;
  if (port && port != default_port(scheme)) out += ":" + std::to_string(*port);
  out += path;
  if (!query.empty()) out += "?" + query;
  return out;
}

std::optional<UrlParts> parse_url(std::string_view url) {
  // Control characters, space, anything outside ASCII and backslashes reject the whole URL rather
  // than being encoded or skipped.
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7f || c == '\\') return std::nullopt;
  const size_t colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower(url.substr(0, colon));
  // After lowercasing, the scheme must start with a letter and hold only letters, digits, '+', '-'
  // and '.'.
  if (!(parts.scheme[0] >= 'a' && parts.scheme[0] <= 'z')) return std::nullopt;
  for (char c : parts.scheme)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) {
    if (default_port(parts.scheme)) return std::nullopt;  // "https:example.com" is not a web address here
    // Other schemes without '//' keep everything after the colon as opaque text, query and
    // fragment included: 'mailto:a@b?x' gives the opaque text 'a@b?x'.
    parts.opaque = std::string(rest);
    return parts;
  }
  parts.hierarchical = true;
  rest.remove_prefix(2);
  // The authority runs to the first '/', '?' or '#', or to the end.
  const size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority_end);
  // The split is at the last '@', so in 'a@b@host' the userinfo is 'a@b'.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority, port_text;
  bool has_port = false;
  // A bracketed host keeps its brackets. After ']' only ':' and a port may follow, so '[::1]x' is
  // refused.
  if (authority.starts_with("[")) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      has_port = true;
      port_text = after.substr(1);
    }
  } else if (const size_t sep = authority.find(':'); sep != std::string_view::npos) {
    // Without brackets, the first ':' ends the host.
    host = authority.substr(0, sep);
    has_port = true;
    port_text = authority.substr(sep + 1);
  }
  if (host.empty()) return std::nullopt;
  // Outside brackets, a host may not contain '@', '[', ']' or '%'.
  if (host.find_first_of("@[]%") != std::string_view::npos && !host.starts_with("[")) return std::nullopt;
  parts.host = lower(host);
  parts.port = default_port(parts.scheme);
  if (has_port && !port_text.empty()) {
    int port = 0;
    if (!parse_port(port_text, port)) return std::nullopt;
    parts.port = port;
  }
  const size_t path_end = std::min(rest.find_first_of("?#"), rest.size());
  std::string_view path = rest.substr(0, path_end);
  rest.remove_prefix(path_end);
  parts.path = path.empty() ? std::string("/") : resolve_dots(path);
  if (rest.starts_with("?")) {
    const size_t hash = rest.find('#');
    // The query runs from after '?' up to '#', hence hash - 1 as the length counted from offset 1.
    parts.query = std::string(rest.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1));
    rest.remove_prefix(hash == std::string_view::npos ? rest.size() : hash);
  }
  if (rest.starts_with("#")) parts.fragment = std::string(rest.substr(1));
  return parts;
}

bool url_pattern_matches(std::string_view pattern, const UrlParts& url) {
  const size_t colon = pattern.find(':');
  // The pattern's scheme is lowercased before it is compared with the already lowercased URL
  // scheme.
  if (colon == std::string_view::npos || lower(pattern.substr(0, colon)) != url.scheme) return false;
  std::string_view rest = pattern.substr(colon + 1);
  // A pattern without '//' matches only a non-hierarchical URL, by globbing its opaque text.
  if (!rest.starts_with("//")) return !url.hierarchical && glob_match(rest, url.opaque);
  if (!url.hierarchical) return false;
  rest.remove_prefix(2);
  // Unlike in parse_url, the pattern's authority ends only at '/', and everything after it is
  // globbed against the URL path alone.
  const size_t authority_end = std::min(rest.find('/'), rest.size());
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view path = rest.substr(authority_end);
  std::string_view host = authority, port;
  // The port splits at the last ':', except when the authority ends with ']', which is a bracketed
  // host without a port.
  if (const size_t sep = authority.rfind(':'); sep != std::string_view::npos && !authority.ends_with("]")) {
    host = authority.substr(0, sep);
    port = authority.substr(sep + 1);
  }
  if (!host_matches(lower(host), url.host)) return false;
  if (port == "*" || (port.empty() && host == "*")) {
    // any port
  } else if (port.empty()) {
    if (url.port != default_port(url.scheme)) return false;
  } else {
    int wanted = 0;
    if (!parse_port(port, wanted) || url.port != wanted) return false;
  }
  // A pattern without a path accepts every path.
  return path.empty() || glob_match(path, url.path);
}

namespace {

bool entry_matches(const json& entry, const UrlParts& url) {
  // Entries that are not objects, or that lack a string 'url', never match.
  if (!entry.is_object()) return false;
  auto found = entry.find("url");
  return found != entry.end() && found->is_string() && url_pattern_matches(found->get<std::string>(), url);
}

}  // namespace

bool scope_allows(const Scope& scope, const UrlParts& url, std::optional<std::string_view> app) {
  // Deny entries win over any allow entry, whatever the app.
  for (const auto& entry : scope.deny)
    if (entry_matches(entry, url)) return false;
  for (const auto& entry : scope.allow) {
    if (!entry_matches(entry, url)) continue;
    auto entry_app = entry.find("app");
    const bool has_app = entry_app != entry.end() && entry_app->is_string();
    // An entry without 'app' serves only calls made without an app, and an entry with 'app' serves
    // only a call naming that same app; any other pairing moves on to the next entry.
    if (!has_app && !app) return true;
    if (has_app && app && entry_app->get<std::string>() == *app) return true;
  }
  return false;
}

bool scope_allows(const Scope& scope, std::string_view url, std::optional<std::string_view> app) {
  // A URL that parse_url refuses is never allowed.
  auto parts = parse_url(url);
  return parts && scope_allows(scope, *parts, app);
}

}  // namespace framework
