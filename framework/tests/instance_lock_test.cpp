// The single-instance lock: where it lives (the runtime folder, else the data folder, also when
// the runtime folder cannot hold it), that one holder excludes every other (in another process
// too), that its file is private and no child inherits it, and that it goes with its holder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include "instance_lock.hpp"

namespace {

namespace fs = std::filesystem;
using framework::detail::InstanceLock;
using framework::detail::lock_folders;
using framework::detail::take_instance_lock;

// Sets the variables of the XDG folders for one test and restores them afterwards.
class Folders : public ::testing::Test {
 protected:
  Folders() {
    for (const char* name : names) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      ::unsetenv(name);
    }
    char pattern[] = "/tmp/instance-lock-XXXXXX";
    root_ = ::mkdtemp(pattern);
  }
  ~Folders() override {
    for (const char* name : names) {
      if (saved_.contains(name))
        ::setenv(name, saved_[name].c_str(), 1);
      else
        ::unsetenv(name);
    }
    fs::remove_all(root_);
  }
  static constexpr const char* names[] = {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "HOME"};
  std::map<std::string, std::string> saved_;
  fs::path root_;
};

void set_or_unset(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

TEST_F(Folders, TheRuntimeFolderFallsBackToTheDataFolder) {
  struct Case {
    std::optional<std::string> runtime, data, home;
    std::vector<fs::path> folders;
  } cases[] = {
      {"/run/user/7", "/d", "/h", {"/run/user/7", "/d/io.example.app"}},
      {"", "/d", "/h", {"/d/io.example.app"}},
      {std::nullopt, std::nullopt, "/h", {"/h/.local/share/io.example.app"}},
      {"/run/user/7", "", "", {"/run/user/7"}},
      {std::nullopt, "", "", {}},
      {std::nullopt, std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runtime.value_or("(unset)") + " " + c.data.value_or("(unset)") + " " + c.home.value_or("(unset)"));
    set_or_unset("XDG_RUNTIME_DIR", c.runtime);
    set_or_unset("XDG_DATA_HOME", c.data);
    set_or_unset("HOME", c.home);
    EXPECT_EQ(lock_folders("io.example.app"), c.folders);
  }
}

// Without a runtime folder, or with one that cannot hold the file, the lock is taken in the data
// folder, and still excludes a second holder there.
TEST_F(Folders, TheDataFolderHoldsTheLockWhereTheRuntimeFolderCannot) {
  const fs::path not_a_folder = root_ / "run-file";
  std::ofstream(not_a_folder) << "";
  const std::optional<std::string> runtimes[] = {std::nullopt, not_a_folder.string()};
  for (const auto& runtime : runtimes) {
    SCOPED_TRACE(runtime.value_or("(unset)"));
    set_or_unset("XDG_RUNTIME_DIR", runtime);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    auto first = take_instance_lock("io.example.app");
    ASSERT_EQ(first.outcome, InstanceLock::Outcome::Taken);
    EXPECT_TRUE(fs::exists(root_ / "home/.local/share/io.example.app/io.example.app.lock"));
    EXPECT_EQ(take_instance_lock("io.example.app").outcome, InstanceLock::Outcome::HeldElsewhere);
    ::close(first.fd);
  }
}

TEST_F(Folders, OneHolderAtATimeInAPrivateFileThatNoChildInherits) {
  const fs::path runtime = root_ / "run/user";
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  auto first = take_instance_lock("io.example.app");
  ASSERT_EQ(first.outcome, InstanceLock::Outcome::Taken);
  const fs::path file = runtime / "io.example.app.lock";
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(runtime.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(::fcntl(first.fd, F_GETFD) & FD_CLOEXEC);

  EXPECT_EQ(take_instance_lock("io.example.app").outcome, InstanceLock::Outcome::HeldElsewhere);
  auto other = take_instance_lock("io.example.other");
  EXPECT_EQ(other.outcome, InstanceLock::Outcome::Taken) << "each application its own";
  ::close(other.fd);
  pid_t child = ::fork();
  if (child == 0) _exit(take_instance_lock("io.example.app").outcome == InstanceLock::Outcome::HeldElsewhere ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process finds the lock held";

  ::close(first.fd);
  auto next = take_instance_lock("io.example.app");
  EXPECT_EQ(next.outcome, InstanceLock::Outcome::Taken) << "the lock goes with its holder";
  ::close(next.fd);
}

TEST_F(Folders, WithoutAnyFolderThereIsNoLock) {
  EXPECT_EQ(take_instance_lock("io.example.app").outcome, InstanceLock::Outcome::Unavailable);
}

}  // namespace
