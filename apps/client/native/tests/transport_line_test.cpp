/*
 * Checks the pure parts of the helper transport, with no process or socket involved. It covers how
 * a request object and its line are built from an id, a command and the caller's arguments, and
 * how request ids are counted. It also covers how one answer line becomes a result or an error,
 * and how the helper's executable is found in a folder. Each table-driven test runs its cases
 * under SCOPED_TRACE so that a failure names its input.
 */
#include <gtest/gtest.h>

#include "computer_companion/transport.hpp"
#include "support/companion_support.hpp"

namespace {

namespace transport = corvanta::computer_companion::transport;
using json = nlohmann::json;

// In the first case an object's members are kept and its id wins over the given one, but its cmd
// is always overwritten. Arguments that are an array, null or empty leave only cmd and the given
// id.
TEST(HelperRequest, CallersArgumentsSitBesideIdAndCmdWhichAlwaysNamesTheCommand) {
  struct Case {
    json args;
    json request;
  };
  const Case cases[] = {
      {{{"cmd", "quit"}, {"id", "theirs"}, {"pid", 42}}, {{"cmd", "listApps"}, {"id", "theirs"}, {"pid", 42}}},
      {json::array({1, 2}), {{"cmd", "listApps"}, {"id", "req_9"}}},
      {nullptr, {{"cmd", "listApps"}, {"id", "req_9"}}},
      {json::object(), {{"cmd", "listApps"}, {"id", "req_9"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(transport::request_object("req_9", "listApps", c.args), c.request);
  }
  // nlohmann::json keeps object keys sorted, so cmd and id land among the caller's keys in key
  // order, not first.
  EXPECT_EQ(transport::request_object("req_9", "look", json{{"z", 1}, {"a", 2}}).dump(),
            R"({"a":2,"cmd":"look","id":"req_9","z":1})");
}

// request_line must equal the request object dumped compactly with the replace error handler, plus
// one newline. Invalid UTF-8 in the command or arguments is therefore replaced instead of
// throwing. Keys that sort right beside cmd and id, and an id of null, must come out exactly as
// that dump does.
TEST(HelperRequest, TheLineIsTheRequestObjectWrittenCompactly) {
  const json arguments[] = {
      json::object(),
      nullptr,
      json::array({1}),
      {{"a", 1}, {"z", "last"}},
      {{"cmd", "quit"}, {"id", "theirs"}, {"pid", 42}},
      {{"c", true}, {"cmc", 1}, {"cmd0", 2}, {"ic", 3}, {"id0", 4}, {"i", 5}},
      {{"id", nullptr}},
      {{"text", "t\xe9xt \"quoted\"\n"}, {"\xff", 0.5}, {"nested", {{"b", json::array({json::object()})}}}},
  };
  for (const std::string cmd : {"look", "c\xe9md"}) {
    for (const auto& args : arguments) {
      std::string expected =
          transport::request_object("req_7", cmd, args).dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
      SCOPED_TRACE(expected);
      EXPECT_EQ(transport::request_line("req_7", cmd, args), expected);
    }
  }
}

// The counter is shared by the whole process, so earlier tests may already have taken ids. Only
// the step of one between two calls is checked, by reading the number after the four-character
// req_ prefix.
TEST(HelperRequest, IdsCountUpFromOneProcessWide) {
  auto first = transport::next_request_id();
  auto second = transport::next_request_id();
  ASSERT_TRUE(first.starts_with("req_"));
  EXPECT_EQ(std::stoull(second.substr(4)), std::stoull(first.substr(4)) + 1);
}

// Only an ok that is the boolean true gives a result: a missing result reads as null, and extra
// members and surrounding whitespace are ignored. Any other ok, or an error that is not an object,
// gives the generic failure. An error object shows as code: message, and either part falls back as
// the cases show. Text that is not exactly one JSON value is malformed output.
TEST(HelperResponse, ReadsSuccessFailureAndMalformedAnswers) {
  const std::string malformed = "computer_executor_unavailable: The computer-use helper returned malformed output.";
  const std::string failed = "The computer-use helper command failed.";
  struct Case {
    std::string line;
    std::optional<json> result;
    std::string error;  // display form when it fails
  };
  const Case cases[] = {
      {R"({"ok":true})", json(nullptr), ""},
      {R"({"ok":true,"result":{"a":[1]},"id":"other"})", json{{"a", {1}}}, ""},
      {"  \t{\"ok\":true,\"result\":3}\r\n", json(3), ""},
      {R"({"ok":"true","result":1})", std::nullopt, failed},
      {R"({"ok":1})", std::nullopt, failed},
      {R"({"ok":false,"error":{"code":"target_gone","message":"The window closed."}})", std::nullopt,
       "target_gone: The window closed."},
      {R"({"ok":false,"error":{"message":"No code here."}})", std::nullopt, "No code here."},
      {R"({"ok":false,"error":{"code":"only_code"}})", std::nullopt, "only_code: " + failed},
      {R"({"ok":false,"error":"a text"})", std::nullopt, failed},
      {"[1]", std::nullopt, failed},
      {"", std::nullopt, malformed},
      {"{\"ok\":true} {\"ok\":true}", std::nullopt, malformed},
      {"{\"ok\":true} trailing", std::nullopt, malformed},
      {"{\"ok\":", std::nullopt, malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto answer = transport::helper_response(c.line);
    if (c.result) {
      ASSERT_TRUE(answer) << answer.error().display();
      EXPECT_EQ(answer.value(), *c.result);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().display(), c.error);
    }
  }
}

// A directory with the helper's name is refused, while a symlink to a regular file is accepted.
// The returned path is the link itself, not its target.
TEST(SidecarPath, FindsARegularFileNamedLikeTheHelperBesideTheExecutable) {
  companion_test::TempDir folder;
  auto missing = transport::sidecar_path(folder.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "computer_executor_unavailable: The bundled computer-use helper is missing. Reinstall Corvanta.");

  std::filesystem::create_directory(folder.path() / "ternix-computer-use-bridge");
  EXPECT_FALSE(transport::sidecar_path(folder.path()));
  std::filesystem::remove(folder.path() / "ternix-computer-use-bridge");

  companion_test::write_script(folder.path() / "real", "exit 0");
  std::filesystem::create_symlink(folder.path() / "real", folder.path() / "ternix-computer-use-bridge");
  auto found = transport::sidecar_path(folder.path());
  ASSERT_TRUE(found);
  EXPECT_EQ(found.value(), folder.path() / "ternix-computer-use-bridge");

  // Beside the running test executable there is none.
  EXPECT_FALSE(transport::sidecar_path());
}

}  // namespace
