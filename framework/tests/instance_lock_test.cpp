// The single-instance lock: where it lives, that one holder excludes every other (in another
// process too), that its file is private and no child inherits it, and that it goes with its
// holder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "instance_lock.hpp"

namespace {

namespace fs = std::filesystem;
using framework::detail::InstanceLock;
using framework::detail::runtime_folder;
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
  static constexpr const char* names[] = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};
  std::map<std::string, std::string> saved_;
  fs::path root_;
};

TEST_F(Folders, TheRuntimeFolderFallsBackToTheCacheFolder) {
  struct Case {
    std::optional<std::string> runtime, cache, home;
    std::optional<fs::path> folder;
  } cases[] = {
      {"/run/user/7", "/c", "/h", fs::path("/run/user/7")},
      {"", "/c", "/h", fs::path("/c")},
      {std::nullopt, std::nullopt, "/h", fs::path("/h/.cache")},
      {std::nullopt, "", "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runtime.value_or("(unset)") + " " + c.cache.value_or("(unset)") + " " + c.home.value_or("(unset)"));
    const std::pair<const char*, const std::optional<std::string>*> values[] = {
        {"XDG_RUNTIME_DIR", &c.runtime}, {"XDG_CACHE_HOME", &c.cache}, {"HOME", &c.home}};
    for (auto [name, value] : values) {
      if (*value)
        ::setenv(name, (*value)->c_str(), 1);
      else
        ::unsetenv(name);
    }
    EXPECT_EQ(runtime_folder(), c.folder);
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
