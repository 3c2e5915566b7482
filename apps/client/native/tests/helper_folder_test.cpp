/*
 * Checks cc::helper_folder against a table of cases: only the exact profile "development" with a
 * non-empty variable yields that variable as the folder. An empty or null variable, another
 * profile, a differently cased one or an empty one yields no folder.
 */
#include <gtest/gtest.h>

#include "computer_companion/helper_folder.hpp"

namespace {

namespace cc = corvanta::computer_companion;

TEST(HelperFolder, OnlyADevelopmentBuildTakesTheTestFolder) {
  struct Case {
    std::string_view profile;
    const char* variable;
    std::optional<std::filesystem::path> folder;
  };
  const Case cases[] = {
      {"development", "/work/build/tests/standin", "/work/build/tests/standin"},
      {"development", "", std::nullopt},
      {"development", nullptr, std::nullopt},
      {"release", "/work/build/tests/standin", std::nullopt},
      {"Development", "/work/build/tests/standin", std::nullopt},
      {"", "/work/build/tests/standin", std::nullopt},
  };
  for (const auto& c : cases) {
    // A null variable is printed as "(unset)" so the trace text is never built from a null
    // pointer.
    SCOPED_TRACE(std::string(c.profile) + " " + (c.variable ? c.variable : "(unset)"));
    EXPECT_EQ(cc::helper_folder(c.profile, c.variable), c.folder);
  }
}

}  // namespace
