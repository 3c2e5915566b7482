// Answer lines: a look's image text is written into the line without passing through the JSON
// writer, and the line must read back exactly as if it had.
#include <gtest/gtest.h>

#include "answer.hpp"

namespace computer_use {
namespace {

TEST(AnswerLine, AnImageWrittenStraightInReadsBackAsTheWholeResult) {
  const std::string data = "iVBORw0KGgo+/AAAA==";
  struct Case {
    const char* what;
    json id;
    json result;  // with an empty image "data" where the look puts one
  };
  const Case cases[] = {
      {"a look", 7, {{"image", {{"data", ""}, {"width", 2}}}, {"lookId", "L1"}, {"outline", {{"name", "x"}}}}},
      {"an id that is text with quotes", "a\"b{\"image\":", {{"image", {{"data", ""}, {"height", 1}}}}},
      {"an element named like the image's start",
       nullptr,
       {{"image", {{"data", ""}}}, {"outline", {{"name", "{\"image\":{\"data\":\"\""}}}}},
      {"an image without data", 1, {{"image", {{"width", 3}}}, {"lookId", "L2"}}},
      {"a result without an image", 2, {{"lookId", "L3"}}},
  };
  for (const Case& c : cases) {
    Answer answer = Answer::success(c.result);
    answer.image_data = data;
    json line = json::parse(answer_line(c.id, answer));
    json expected_result = c.result;
    expected_result["image"]["data"] = data;
    EXPECT_EQ(line, (json{{"id", c.id}, {"ok", true}, {"result", expected_result}})) << c.what;
  }
}

TEST(AnswerLine, AnswersWithoutAnImageAndFailuresAreWrittenWhole) {
  json result = {{"apps", json::array({{{"pid", 3}, {"appName", "\xff bad"}}})}};
  json line = json::parse(answer_line("r1", Answer::success(result)));
  EXPECT_EQ(line["id"], "r1");
  EXPECT_EQ(line["ok"], true);
  EXPECT_EQ(line["result"]["apps"][0]["pid"], 3);
  EXPECT_EQ(line["result"]["apps"][0]["appName"], "\xef\xbf\xbd bad");  // invalid UTF-8 replaced, as before
  json failure = json::parse(answer_line(4, Answer::failure(codes::unknown_look, "No such look.")));
  EXPECT_EQ(failure, (json{{"id", 4}, {"ok", false}, {"error", {{"code", "unknown_look"}, {"message", "No such look."}}}}));
}

}  // namespace
}  // namespace computer_use
