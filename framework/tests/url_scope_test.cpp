/*
 * Table-driven tests of URL parsing, pattern matching and scope checks. UrlPattern parses each
 * row's URL before matching it, UrlParse covers refused text and the normalized serialization, and
 * UrlScope builds a Scope from JSON allow and deny entries and queries it with or without an app
 * name.
 */
#include <framework/url_scope.hpp>
#include <gtest/gtest.h>

using framework::json;
using framework::parse_url;
using framework::Scope;
using framework::scope_allows;
using framework::url_pattern_matches;

namespace {

// One row: pattern, URL text that must parse, and the expected match.
struct ScopeCase {
  const char* pattern;
  const char* url;
  bool matches;
};

}  // namespace

TEST(UrlPattern, MatchesSchemeHostPortAndPathSeparately) {
  // Rejected rows differ from a matching one in a single part: scheme, port, host, host suffix,
  // path prefix, dot segments or userinfo; a "*." host needs a label before the suffix, and a ":*"
  // port also admits the default port.
  const ScopeCase cases[] = {
      {"https://app.example.com/api/*", "https://app.example.com/api/me", true},
      {"https://app.example.com/api/*", "https://APP.example.com/api/me?x=1#f", true},
      {"https://app.example.com/api/*", "https://app.example.com:443/api/me", true},
      {"https://app.example.com/api/*", "http://app.example.com/api/me", false},
      {"https://app.example.com/api/*", "https://app.example.com:8443/api/me", false},
      {"https://app.example.com/api/*", "https://evil.example.com/api/me", false},
      {"https://app.example.com/api/*", "https://app.example.com.evil.com/api/me", false},
      {"https://app.example.com/api/*", "https://app.example.com/", false},
      {"https://app.example.com/api/*", "https://app.example.com/apis", false},
      {"https://app.example.com/api/*", "https://app.example.com/api/../admin", false},
      {"https://app.example.com/api/*", "https://app.example.com/api/%2e%2e/admin", false},
      {"https://app.example.com/api/*", "https://app.example.com@evil.com/api/me", false},
      {"https://*.up.example/uploads/*", "https://a.up.example/uploads/content", true},
      {"https://*.up.example/uploads/*", "https://a.b.up.example/uploads/content", true},
      {"https://*.up.example/uploads/*", "https://up.example/uploads/content", false},
      {"https://*.up.example/uploads/*", "https://evilup.example/uploads/content", false},
      {"https://*.up.example/uploads/*", "https://a.up.example/other", false},
      {"https://*", "https://anything.example:8443/x", true},
      {"https://*", "http://anything.example/x", false},
      {"http://127.0.0.1:*", "http://127.0.0.1/", true},
      {"http://127.0.0.1:*", "http://127.0.0.1:4319/a?b", true},
      {"http://127.0.0.1:*", "http://localhost:4319/", false},
      {"http://127.0.0.1:*", "http://127.0.0.2:4319/", false},
      {"http://127.0.0.1:*", "http://127.0.0.1.evil.com/", false},
      {"http://127.0.0.1:8787/api/*", "http://127.0.0.1:8787/api/me", true},
      {"http://127.0.0.1:8787/api/*", "http://127.0.0.1:8788/api/me", false},
      {"https://app.example.com/ready.json", "https://app.example.com/ready.json", true},
      {"https://app.example.com/ready.json", "https://app.example.com/ready.json.bak", false},
      {"x-apple.systempreferences:*", "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility", true},
      {"x-apple.systempreferences:*", "x-apple.systempreference:com.apple", false},
      {"x-apple.systempreferences:*", "mailto:someone@example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.url);
    auto url = parse_url(c.url);
    // ASSERT ends the test if a row's URL fails to parse, so each row tests matching, not parsing.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url_pattern_matches(c.pattern, *url), c.matches);
  }
}

// Refused: a backslash before @, whitespace or CR LF in the path, a port out of range or with
// letters, an empty host, a missing //, raw non-ASCII host bytes, an empty scheme and a scheme
// starting with a digit.
TEST(UrlParse, RefusesAmbiguousText) {
  const char* refused[] = {
      "https://app.example.com\\@evil.com/api/",
      "https://app.example.com/api/ me",
      "https://app.example.com/api/\tme",
      "https://app.example.com/api/\r\nX: y",
      "https://app.example.com:99999/",
      "https://app.example.com:8a/",
      "https:///api/me",
      "https:app.example.com/api",
      "https://ex\xc3\xa4mple.com/",
      "://x",
      "1http://x/",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_url(text).has_value());
  }
}

TEST(UrlParse, SerializesWhatTheWireCarries) {
  auto url = parse_url("HTTPS://App.Example.com:443/a/./b/../c?q=1#frag");
  ASSERT_TRUE(url.has_value());
  // Scheme and host are lowercased, default port 443 dropped, dot segments resolved, the fragment
  // removed and the query kept.
  EXPECT_EQ(url->serialize(), "https://app.example.com/a/c?q=1");
  auto loopback = parse_url("http://127.0.0.1:8080");
  ASSERT_TRUE(loopback.has_value());
  // An empty path serializes as "/" and a non-default port stays.
  EXPECT_EQ(loopback->serialize(), "http://127.0.0.1:8080/");
}

TEST(UrlScope, DenyWinsOverAllow) {
  Scope scope;
  scope.allow = {json{{"url", "https://*"}}};
  scope.deny = {json{{"url", "https://blocked.example/*"}}};
  EXPECT_TRUE(scope_allows(scope, "https://open.example/x"));
  EXPECT_FALSE(scope_allows(scope, "https://blocked.example/x"));
}

TEST(UrlScope, AnAppEntryAdmitsItsUrlOnlyForThatApp) {
  Scope scope;
  scope.allow = {json{{"url", "https://a.example/*"}},
                 json{{"app", "Browser"}, {"url", "https://b.example/connect*"}}};
  EXPECT_TRUE(scope_allows(scope, "https://a.example/x"));
  // An entry without "app" does not admit the URL for a call naming Browser.
  EXPECT_FALSE(scope_allows(scope, "https://a.example/x", "Browser"));
  EXPECT_TRUE(scope_allows(scope, "https://b.example/connect?x", "Browser"));
  EXPECT_FALSE(scope_allows(scope, "https://b.example/connect?x"));
  // An app entry applies to neither a call without an app nor a call naming another app.
  EXPECT_FALSE(scope_allows(scope, "https://b.example/connect?x", "Other"));
}

TEST(UrlScope, AnEmptyOrMalformedScopeAdmitsNothing) {
  Scope scope;
  EXPECT_FALSE(scope_allows(scope, "https://a.example/"));
  // A bare string, a non-string url and an empty object each admit nothing.
  scope.allow = {json("https://*"), json{{"url", 5}}, json::object()};
  EXPECT_FALSE(scope_allows(scope, "https://a.example/"));
  EXPECT_FALSE(scope_allows(Scope{{json{{"url", "https://*"}}}, {}}, "not a url"));
}
