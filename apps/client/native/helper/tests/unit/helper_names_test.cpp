// The names the helper hands out: look ids and element refs.
#include <gtest/gtest.h>

#include <set>

#include "a11y/refs.hpp"
#include "looks.hpp"

namespace computer_use {
namespace {

TEST(Looks, IdsAreUniqueAcrossHelpersAndTheLast64AreKept) {
  Looks first, second;
  std::string a = first.next_id(), b = second.next_id();
  EXPECT_NE(a, b);  // a restarted helper never hands out an id that named an earlier look
  EXPECT_TRUE(a.starts_with("look-"));

  Looks looks;
  std::vector<std::string> ids;
  for (int i = 0; i < 65; ++i) {
    ids.push_back(looks.next_id());
    looks.remember({ids.back(), 1, 10, {100, 200, 800, 600}, 1600, 1200});
  }
  EXPECT_FALSE(looks.find(ids.front()));
  ASSERT_TRUE(looks.find(ids.back()));
  auto [x, y] = looks.find(ids.back())->to_screen(400, 300);
  EXPECT_DOUBLE_EQ(x, 300);
  EXPECT_DOUBLE_EQ(y, 350);
}

TEST(Refs, AnObjectKeepsItsNameAndOldNamesGiveWay) {
  a11y::Refs refs(3);
  a11y::ObjectRef button{":1.5", "/org/a11y/atk/accessible/7"};
  std::string name = refs.name(button);
  EXPECT_EQ(refs.name(button), name);
  EXPECT_EQ(refs.find(name), button);
  std::set<std::string> names{name};
  for (int i = 0; i < 3; ++i) names.insert(refs.name({":1.5", "/o/" + std::to_string(i)}));
  EXPECT_EQ(names.size(), 4u);
  EXPECT_FALSE(refs.find(name));  // the oldest of four, past the limit of three
  EXPECT_FALSE(refs.find("e999"));
}

}  // namespace
}  // namespace computer_use
