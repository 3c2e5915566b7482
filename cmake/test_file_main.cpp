// The entry of a program that holds the tests of many files. CTest runs it once per file, as
// `PROGRAM --test-file=NAME`, and only the tests written in NAME.cpp run, each file in a process
// of its own as before. A --gtest_filter given beside it narrows that set further; without
// --test-file the program runs what --gtest_filter selects from all its files.
// `PROGRAM --test-files=A:B:...` runs nothing and fails when a test of the program was written in
// none of those files (in a header, say), which no --test-file run would ever reach.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// GoogleTest's own pattern rules: '*' any run of characters, '?' any one.
bool glob_matches(const char* pattern, const char* text) {
  if (*pattern == '\0') return *text == '\0';
  if (*pattern == '*') return glob_matches(pattern + 1, text) || (*text != '\0' && glob_matches(pattern, text + 1));
  return *text != '\0' && (*pattern == '?' || *pattern == *text) && glob_matches(pattern + 1, text + 1);
}

bool any_matches(std::string_view patterns, const std::string& name) {
  while (true) {
    auto end = patterns.find(':');
    std::string pattern(patterns.substr(0, end));
    if (glob_matches(pattern.c_str(), name.c_str())) return true;
    if (end == std::string_view::npos) return false;
    patterns.remove_prefix(end + 1);
  }
}

// A filter "POSITIVE[-NEGATIVE]", as --gtest_filter takes it.
bool selected(std::string_view filter, const std::string& name) {
  auto dash = filter.find('-');
  std::string_view positive = filter.substr(0, dash), negative;
  if (dash != std::string_view::npos) negative = filter.substr(dash + 1);
  if (positive.empty()) positive = "*";
  return any_matches(positive, name) && (negative.empty() || !any_matches(negative, name));
}

std::string_view stem(std::string_view path) {
  if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (auto dot = path.rfind('.'); dot != std::string_view::npos) path = path.substr(0, dot);
  return path;
}

// Every test's file is among `files` (names without folder and extension, ':' between them).
int check_files(std::string_view files) {
  int orphans = 0;
  auto& unit = *testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& test = *suite.GetTestInfo(t);
      std::string name(stem(test.file()));
      if (!any_matches(files, name)) {
        std::fprintf(stderr, "%s.%s (%s) belongs to no test file of this program\n", suite.name(), test.name(), test.file());
        ++orphans;
      }
    }
  }
  return orphans == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string file;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    constexpr std::string_view one = "--test-file=", all = "--test-files=";
    if (arg.substr(0, one.size()) == one) {
      file = arg.substr(one.size());
    } else if (arg.substr(0, all.size()) == all) {
      return check_files(arg.substr(all.size()));
    } else {
      std::fprintf(stderr, "unknown argument %s (usage: %s [--test-file=NAME] [GoogleTest flags])\n", argv[i], argv[0]);
      return 2;
    }
  }
  if (!file.empty()) {
    const std::string given = GTEST_FLAG_GET(filter);
    std::string names;
    bool any = false;
    auto& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
      const testing::TestSuite& suite = *unit.GetTestSuite(s);
      for (int t = 0; t < suite.total_test_count(); ++t) {
        const testing::TestInfo& test = *suite.GetTestInfo(t);
        if (stem(test.file()) != file) continue;
        any = true;
        std::string name = std::string(suite.name()) + "." + test.name();
        if (selected(given, name)) names += (names.empty() ? "" : ":") + name;
      }
    }
    if (!any) {
      std::fprintf(stderr, "%s holds no tests of %s.cpp\n", argv[0], file.c_str());
      return 2;
    }
    // A filter that selects nothing of the file: one that no test name can match.
    GTEST_FLAG_SET(filter, names.empty() ? std::string("-*") : names);
  }
  return RUN_ALL_TESTS();
}
