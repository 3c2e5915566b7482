/*
 * Tests open_for_writing against a FileScope that lists the paths a save dialog returned. Any
 * other path is refused with a forbidden-path error before anything is created. The listed path
 * opens and truncates under equivalent spellings. Only the write, create and truncate options
 * together are accepted.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "plugins/fs/file_writer.hpp"

using framework::json;
using framework::fs::FileScope;
using framework::fs::open_for_writing;

namespace {

class FileScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each process gets its own temporary root, emptied before each test and removed after it.
    root_ = std::filesystem::temp_directory_path() / ("file-scope-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
  const json write_options = {{"write", true}, {"create", true}, {"truncate", true}};
};

}  // namespace

TEST_F(FileScopeTest, APathNoSaveDialogReturnedIsRefusedAndNothingIsCreated) {
  FileScope scope;
  scope.allow(root_ / "chosen.txt");
  // A different name, a longer name, the same name one folder down and a bare relative name are
  // all refused; only the listed file itself is allowed.
  const std::filesystem::path refused[] = {root_ / "other.txt", root_ / "chosen.txt.bak", root_ / "sub/chosen.txt",
                                           "chosen.txt"};
  for (const auto& path : refused) {
    SCOPED_TRACE(path.string());
    auto file = open_for_writing(scope, path.string(), write_options);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error(), "forbidden path: " + path.string());
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  EXPECT_TRUE(std::filesystem::is_empty(root_));
}

TEST_F(FileScopeTest, TheChosenPathOpensForWritingAndTruncates) {
  FileScope scope;
  const auto chosen = root_ / "chosen.txt";
  std::ofstream(chosen) << "old content that is longer";
  scope.allow(chosen);
  // A spelling with a '.' component must reach the same allowed file.
  for (const auto& spelled : {chosen.string(), (root_ / "." / "chosen.txt").string()}) {
    SCOPED_TRACE(spelled);
    auto file = open_for_writing(scope, spelled, write_options);
    ASSERT_TRUE(file.ok()) << file.error();
    const std::string text = "new";
    auto written = file.value()->write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    ASSERT_TRUE(written.ok());
    // Each open truncates, so after both writes the file holds just 'new'.
    EXPECT_EQ(written.value(), 3u);
  }
  std::ifstream in(chosen);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
}

TEST_F(FileScopeTest, OnlyWritingIsOffered) {
  FileScope scope;
  const auto chosen = root_ / "chosen.txt";
  scope.allow(chosen);
  // No options, reading, reading alongside writing, appending, and options that are not an object
  // are all refused, and none of them creates the file.
  const json refused[] = {json::object(), {{"read", true}}, {{"write", true}, {"read", true}},
                          {{"write", true}, {"append", true}}, json::array()};
  for (const auto& options : refused) {
    SCOPED_TRACE(options.dump());
    EXPECT_FALSE(open_for_writing(scope, chosen.string(), options).ok());
  }
  EXPECT_FALSE(std::filesystem::exists(chosen));
}
