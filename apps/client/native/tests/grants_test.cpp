/*
 * Checks the command authority that build_authority makes from a set of GrantOrigins. Its resolve
 * takes an InvokeRequest holding a command, a window label, a URL and a local flag. It either
 * refuses with an error string or passes with a resolution whose scope, when present, is the URL
 * allow-list that goes with the command. Plugin grants hold only for window "main" on local pages.
 * The client's own commands pass there with no scope and are refused elsewhere with fixed
 * messages.
 */
#include "context/grants.hpp"

#include <framework/url_scope.hpp>
#include <gtest/gtest.h>

using corvanta::context::build_authority;
using corvanta::context::GrantOrigins;

namespace {

// Two API origins and a storage domain; the cases below show what each one admits.
const GrantOrigins release{"https://app.corvanta.com", "https://staging.corvanta.com", "corvanta-storage.com"};

// A non-local request gets a remote URL and local=false, so the authority sees a page that is not
// the client's own.
framework::InvokeRequest call(std::string command, std::string window = "main", bool local = true) {
  framework::InvokeRequest request;
  request.command = std::move(command);
  request.window_label = std::move(window);
  request.url = local ? "app://localhost/index.html" : "https://evil.example/";
  request.local = local;
  return request;
}

// The allow-list that travels with a granted command.
std::shared_ptr<const framework::Scope> scope_of(const std::string& command) {
  // A fresh authority is built from release on each call; EXPECT_TRUE records an unexpected
  // refusal but still returns nullptr so the caller's ASSERT_TRUE stops there.
  auto resolution = build_authority(release).resolve(call(command));
  EXPECT_TRUE(resolution.ok());
  return resolution ? resolution.value().scope : nullptr;
}

struct UrlCase {
  const char* url;
  bool allowed;
};

}  // namespace

TEST(Grants, FetchAdmitsTheCloudApiAndUploadsOnly) {
  // API URLs must be https on the default port, on the exact host, and below /api/ (bare "/api" is
  // refused). Uploads must sit below /uploads/ on the uploads or uploads-staging subdomain, never
  // the bare storage domain. The ready JSON matches only as the exact path, so ".jsonx" fails.
  const UrlCase cases[] = {
      {"https://app.corvanta.com/api/me", true},
      {"https://app.corvanta.com/api/coordinator/jobs?cursor=a%20b", true},
      {"https://app.corvanta.com/", false},
      {"https://app.corvanta.com/api", false},
      {"http://app.corvanta.com/api/me", false},
      {"https://app.corvanta.com:8443/api/me", false},
      {"https://other.example/api/me", false},
      {"https://app.corvanta.com.other.example/api/me", false},
      {"https://staging.corvanta.com/api/me", true},
      {"https://uploads.corvanta-storage.com/uploads/content", true},
      {"https://uploads-staging.corvanta-storage.com/uploads/multipart/part?x=1", true},
      {"https://uploads.corvanta-storage.com/other", false},
      {"https://corvanta-storage.com/uploads/content", false},
      {"http://uploads.corvanta-storage.com/uploads/content", false},
      {"https://app.corvanta.com/browser-connect-ready.json", true},
      {"https://app.corvanta.com/browser-connect-ready.jsonx", false},
  };
  // Every fetch-family command must carry the same allow-list, so each one runs the whole table.
  for (const char* command : {"plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_read_body",
                              "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body"}) {
    auto scope = scope_of(command);
    ASSERT_TRUE(scope) << command;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command) + " " + c.url);
      EXPECT_EQ(framework::scope_allows(*scope, c.url), c.allowed);
    }
  }
}

TEST(Grants, UploadsGoToTheUploadHostPortOnly) {
  // The fourth value, 8790, is the only port the cases admit for localhost upload hosts; with
  // release's three values only the default port 443, explicit or implied, passes.
  const GrantOrigins development{"http://127.0.0.1:8787", "https://127.0.0.1:8788", "localhost", 8790};
  const struct {
    const GrantOrigins* origins;
    const char* url;
    bool allowed;
  } cases[] = {
      {&development, "https://uploads.u1.localhost:8790/uploads/content", true},
      {&development, "https://uploads.u1.localhost/uploads/content", false},
      {&development, "https://uploads.u1.localhost:8791/uploads/content", false},
      {&development, "http://uploads.u1.localhost:8790/uploads/content", false},
      {&release, "https://uploads.corvanta-storage.com:443/uploads/content", true},
      {&release, "https://uploads.corvanta-storage.com:8790/uploads/content", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The authority is rebuilt per case because the origins differ between cases.
    auto resolution = build_authority(*c.origins).resolve(call("plugin:http|fetch"));
    ASSERT_TRUE(resolution.ok());
    ASSERT_TRUE(resolution.value().scope);
    EXPECT_EQ(framework::scope_allows(*resolution.value().scope, c.url), c.allowed);
  }
}

TEST(Grants, OpenerAdmitsHttpsLoopbackAndSettingsPanes) {
  const UrlCase cases[] = {
      {"https://corvanta.com/auth/handoff?next=x", true},
      {"https://billing.example/portal", true},
      {"http://127.0.0.1:4319/x", true},
      {"http://127.0.0.1/", true},
      {"http://localhost:4319/x", false},
      {"http://example.com/", false},
      {"file:///etc/passwd", false},
      {"x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture", true},
  };
  auto scope = scope_of("plugin:opener|open_url");
  ASSERT_TRUE(scope);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(framework::scope_allows(*scope, c.url), c.allowed);
  }
  // With a browser name as third argument, only the browser-connect page on the API origin is
  // admitted; the same path on another host is refused.
  EXPECT_TRUE(framework::scope_allows(*scope, "https://app.corvanta.com/browser-connect.html?x", "Google Chrome"));
  EXPECT_FALSE(framework::scope_allows(*scope, "https://other.example/browser-connect.html", "Google Chrome"));
}

TEST(Grants, OnlyLocalPagesOfWindowMainMayCallServices) {
  const auto authority = build_authority(release);
  // Walks the authority's own grant table, so any grant added later is checked here too.
  for (const auto& [key, grant] : authority.grants()) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(authority.resolve(call(key)).ok());
    // The overlay window is refused even though its page is local.
    EXPECT_FALSE(authority.resolve(call(key, "agent-cursor")).ok());
    // A remote page in window "main" is refused.
    EXPECT_FALSE(authority.resolve(call(key, "main", false)).ok());
  }
}

TEST(Grants, UngrantedServiceCommandsAreRefused) {
  const auto authority = build_authority(release);
  // Sibling commands of granted plugins are refused one by one: a grant covers only the command it
  // names.
  for (const char* command :
       {"plugin:secure-storage|remove_item", "plugin:secure-storage|clear", "plugin:secure-storage|get_prefixed_keys",
        "plugin:fs|read", "plugin:fs|remove", "plugin:dialog|open", "plugin:dialog|ask", "plugin:dialog|confirm",
        "plugin:opener|open_path", "plugin:opener|reveal_item_in_dir", "plugin:deep-link|register",
        "plugin:window|close", "plugin:http|other"}) {
    SCOPED_TRACE(command);
    EXPECT_FALSE(authority.resolve(call(command)).ok());
  }
}

// A page that is not the client's own, or the overlay's, must not pair or unpair this computer.
TEST(Grants, TheClientsOwnCommandsAnswerOnlyLocalPagesOfWindowMain) {
  const auto authority = build_authority(release);
  struct Case {
    const char* window;
    bool local;
    // Window is checked before locality: "agent-cursor" with local=false yields the window
    // message, not the remote-page one.
    const char* refusal;  // after the command's name; empty when the call passes
  } cases[] = {
      {"main", true, ""},
      {"main", false, " not allowed for a remote page"},
      {"agent-cursor", true, " not allowed on window \"agent-cursor\""},
      {"agent-cursor", false, " not allowed on window \"agent-cursor\""},
      {"", true, " not allowed on window \"\""},
  };
  for (const char* command : {"computer_native_pair", "computer_native_status", "computer_native_disconnect",
                              "browser_native_profiles", "browser_native_pair", "anything_else"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command) + " in \"" + c.window + "\", local " + std::to_string(c.local));
      auto resolution = authority.resolve(call(command, c.window, c.local));
      if (std::string_view(c.refusal).empty()) {
        ASSERT_TRUE(resolution.ok()) << resolution.error();
        // A command that passes without a plugin grant carries no URL scope.
        EXPECT_FALSE(resolution.value().scope);
      } else {
        ASSERT_FALSE(resolution.ok());
        // For example, "computer_native_pair" from a remote main page yields exactly
        // "computer_native_pair not allowed for a remote page".
        EXPECT_EQ(resolution.error(), command + std::string(c.refusal));
      }
    }
  }
}

// Reads the static table command_grants() directly, without building an authority.
TEST(Grants, EveryGrantIsForWindowMainOnLocalPages) {
  for (const auto& [key, grant] : corvanta::context::command_grants()) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(key.starts_with("plugin:"));
    EXPECT_EQ(grant.windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(grant.local_only);
  }
}
