// The overlay page as the asset protocol serves it: its script allowed by hash, its one style
// element carrying a nonce that the policy names, a fresh one on every answer.
#include <gtest/gtest.h>

#include <regex>

#include "context/configuration.hpp"
#include "support/test_files.hpp"

namespace {

std::optional<framework::AssetAnswer> overlay_page() {
  return framework::answer_asset(framework::embedded_assets(), corvanta::context::content_security_policy, "/agent-cursor.html");
}

// The nonce of the page's style element and the one that the policy's style-src names.
std::pair<std::string, std::string> nonces_of(const framework::AssetAnswer& answer) {
  std::smatch in_body, in_policy;
  std::regex_search(answer.body, in_body, std::regex("<style nonce=\"([^\"]+)\">"));
  std::regex_search(*answer.policy, in_policy, std::regex("style-src [^;]*'nonce-([^']+)'"));
  return {in_body.size() > 1 ? in_body[1].str() : "", in_policy.size() > 1 ? in_policy[1].str() : ""};
}

TEST(AgentCursorPage, ServedWithItsScriptHashAndANonceForItsStyle) {
  auto answer = overlay_page();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->mime_type, "text/html");
  ASSERT_TRUE(answer->policy);
  EXPECT_EQ(answer->body.find(framework::style_nonce_placeholder), std::string::npos);
  auto [body_nonce, policy_nonce] = nonces_of(*answer);
  EXPECT_GE(body_nonce.size(), 16u);
  EXPECT_EQ(body_nonce, policy_nonce);
  EXPECT_EQ(answer->body.find("<script>"), std::string::npos);
  EXPECT_NE(answer->body.find("<script src=\"/agent-cursor.js\"></script>"), std::string::npos);

  auto script = framework::answer_asset(framework::embedded_assets(), corvanta::context::content_security_policy, "/agent-cursor.js");
  ASSERT_TRUE(script);
  EXPECT_FALSE(script->policy);
  std::smatch script_src;
  ASSERT_TRUE(std::regex_search(*answer->policy, script_src, std::regex("script-src [^;]*")));
  EXPECT_NE(script_src.str().find(test_support::script_hash_source(script->body)), std::string::npos);
  EXPECT_NE(script->body.find("window.__agentCursor = { press: press };"), std::string::npos);
}

TEST(AgentCursorPage, EveryAnswerHasAFreshNonce) {
  auto first = overlay_page();
  auto second = overlay_page();
  ASSERT_TRUE(first && second);
  EXPECT_NE(nonces_of(*first).first, nonces_of(*second).first);
  EXPECT_NE(nonces_of(*first).second, nonces_of(*second).second);
}

}  // namespace
