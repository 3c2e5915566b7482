/*
 * Tests four parts of the IPC layer. check_args compares a request's arguments with a declared
 * list and returns an error text or nothing. Responder turns each call into exactly one answer.
 * Authority decides from per-command grants, numbered scopes and an optional grant for application
 * commands whether a request may run, and which scope goes with it. glob_match is the pattern
 * matching those grants use.
 */
#include <framework/authority.hpp>
#include <framework/ipc.hpp>
#include <gtest/gtest.h>

namespace {

using framework::Arg;
using framework::ArgType;
using framework::json;

// Every request uses one fixed command name, so the tests can check that error texts name the
// command as well as the key.
framework::InvokeRequest call(json args) {
  framework::InvokeRequest request;
  request.command = "browser_native_profiles";
  request.args = std::move(args);
  return request;
}

// A required Boolean accepts only JSON true or false: an absent key, null, the string "true" and
// the number 1 are all refused.
TEST(CheckArgs, MissingOrMistypedArgumentNamesTheKeyAndTheCommand) {
  const std::vector<Arg> declared = {{"launch", ArgType::Boolean}};
  struct Case {
    json args;
    bool accepted;
  } cases[] = {
      {{{"launch", true}}, true},      {{{"launch", false}}, true}, {json::object(), false},
      {{{"launch", nullptr}}, false},  {{{"launch", "true"}}, false}, {{{"launch", 1}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto error = framework::check_args(call(c.args), declared);
    // check_args returns something testable as a bool; empty means the arguments were accepted.
    EXPECT_EQ(!error, c.accepted);
    if (error) {
      // Each refusal must name both the offending key and the command, so the message points at
      // the call that failed.
      EXPECT_NE(error->find("launch"), std::string::npos);
      EXPECT_NE(error->find("browser_native_profiles"), std::string::npos);
    }
  }
}

TEST(CheckArgs, OptionalArgumentMayBeAbsentOrNullButNotMistyped) {
  // Arg::Optional lets the key be missing or null, but a value of the wrong type is still refused.
  const std::vector<Arg> declared = {{"refreshPermissions", ArgType::Boolean, Arg::Optional}};
  EXPECT_FALSE(framework::check_args(call(json::object()), declared));
  EXPECT_FALSE(framework::check_args(call({{"refreshPermissions", nullptr}}), declared));
  EXPECT_TRUE(framework::check_args(call({{"refreshPermissions", "yes"}}), declared));
}

TEST(Responder, FirstAnswerWinsAndAnUnansweredCallIsRejected) {
  std::vector<std::pair<bool, json>> answers;
  {
    // The first answer (resolve with 1) is recorded, and the later reject is dropped.
    framework::Responder responder([&](bool ok, json value) { answers.emplace_back(ok, value); });
    responder.resolve(1);
    responder.reject("late");
  }
  {
    // Destroyed without any answer, the responder still reports once, as a rejection, so the
    // caller never waits forever.
    framework::Responder forgotten([&](bool ok, json value) { answers.emplace_back(ok, value); });
  }
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], std::make_pair(true, json(1)));
  EXPECT_FALSE(answers[1].first);
}

TEST(Authority, EveryCommandNeedsAGrantForTheWindowAndALocalPage) {
  // The cases show that an unlisted application command falls under the third argument (here
  // "main" and local pages only). An unlisted plugin command such as plugin:event|emit is refused.
  // Only plugin:http|fetch points at scope 2.
  framework::Authority authority({{"plugin:event|listen", {{"main"}, true, std::nullopt}},
                                  {"plugin:http|fetch", {{"main"}, true, 2}}},
                                 {{2, framework::Scope{{framework::json{{"url", "https://*"}}}, {}}}},
                                 framework::Grant{{"main"}, true, std::nullopt});
  struct Case {
    const char* command;
    const char* window;
    bool local;
    bool allowed;
  } cases[] = {
      {"computer_native_status", "main", true, true},
      {"computer_native_status", "agent-cursor", true, false},
      {"computer_native_status", "main", false, false},
      {"plugin:event|listen", "main", true, true},
      {"plugin:event|listen", "agent-cursor", true, false},
      {"plugin:event|listen", "main", false, false},
      {"plugin:event|emit", "main", true, false},
      {"plugin:http|fetch", "main", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + std::string(" ") + c.window + (c.local ? " local" : " remote"));
    framework::InvokeRequest request;
    request.command = c.command;
    request.window_label = c.window;
    request.local = c.local;
    auto resolution = authority.resolve(request);
    EXPECT_EQ(resolution.ok(), c.allowed);
    // The check reads the request and writes nothing into it.
    EXPECT_FALSE(request.scope);
    // Only the fetch grant carries a scope id, so only its resolution has a scope attached, and
    // that scope lives in the resolution rather than in the request.
    if (resolution) EXPECT_EQ(bool(resolution.value().scope), std::string(c.command) == "plugin:http|fetch");
  }
}

TEST(Authority, ApplicationCommandsAnswerLocalPagesOfAnyWindowByDefault) {
  // With no grant given for application commands, "echo" is answered for any window label, here
  // "overlay", as long as the page is local.
  framework::Authority authority({}, {});
  framework::InvokeRequest request;
  request.command = "echo";
  request.window_label = "overlay";
  request.local = true;
  EXPECT_TRUE(authority.resolve(request).ok());
  request.local = false;
  EXPECT_FALSE(authority.resolve(request).ok());
}

// A star matches any run of characters, including slashes, and the pattern must cover the whole
// text: "main" does not match "main2", and "a*b*c" fails on "aXbY" because the final c is missing.
TEST(Glob, StarMatchesAnyRun) {
  EXPECT_TRUE(framework::glob_match("main", "main"));
  EXPECT_FALSE(framework::glob_match("main", "main2"));
  EXPECT_TRUE(framework::glob_match("https://*", "https://example.com/x"));
  EXPECT_TRUE(framework::glob_match("a*b*c", "aXbYc"));
  EXPECT_FALSE(framework::glob_match("a*b*c", "aXbY"));
}

}  // namespace
