/*
 * Checks how the data folder is picked from environment values and how it is made on disk. Picking
 * takes its two values as arguments, so its table of cases runs without changing the process
 * environment. The test of the default folder does set XDG_DATA_HOME and puts it back before its
 * checks. Tests that touch the disk work in a scratch folder of their own.
 */
#include "platform/data_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "scratch_dir.h"

namespace platform {
namespace {

using ::testing::HasSubstr;

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(DataDir, ResolvesFromTheEnvironment) {
  struct Case {
    const char* xdgDataHome = nullptr;
    const char* home = nullptr;
    std::optional<std::filesystem::path> expected;
  };
  const Case cases[] = {
      {"/xdg", "/home/ann", "/xdg/candyworks"},
      {nullptr, "/home/ann", "/home/ann/.local/share/candyworks"},
      {"", "/home/ann", "/home/ann/.local/share/candyworks"},              // empty counts as unset
      {"relative/dir", "/home/ann", "/home/ann/.local/share/candyworks"},  // relative is ignored
      {nullptr, "relative", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dataDirFromEnvironment(c.xdgDataHome, c.home), c.expected)
        << (c.xdgDataHome ? c.xdgDataHome : "(unset)") << " / " << (c.home ? c.home : "(unset)");
  }
}

TEST(DataDir, DefaultIsCreatedPrivate) {
  test_support::ScratchDir temp;
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied before setenv, which may invalidate the text getenv returned; afterwards the old
  // pointer only tells whether the variable was set.
  const std::string previous = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", (temp.path() / "share").c_str(), 1);
  const std::filesystem::path dir = defaultDataDir(nullptr).value();
  saved ? ::setenv("XDG_DATA_HOME", previous.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");

  EXPECT_EQ(dir, temp.path() / "share" / "candyworks");
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_EQ(modeOf(dir), 0700u);
  // The parent did not exist either, so it has to be created just as private as the folder itself.
  EXPECT_EQ(modeOf(temp.path() / "share"), 0700u);
}

TEST(DataDir, ExistingFolderIsKeptAsItIs) {
  test_support::ScratchDir temp;
  const auto dir = temp.path() / "mine";
  std::filesystem::create_directory(dir);
  ::chmod(dir.c_str(), 0750);
  EXPECT_EQ(ensureDataDir(dir, nullptr), dir);
  // 0750 differs from the 0700 of a new folder, so tightening an existing one would show here.
  EXPECT_EQ(modeOf(dir), 0750u);
}

TEST(DataDir, FolderThatCannotBeMadeIsAClearError) {
  test_support::ScratchDir temp;
  const auto file = temp.path() / "file";
  std::ofstream(file) << "x";
  // The file stands first in the folder's own place, then in its parent's; either way the message
  // must name both the folder asked for and the file in the way.
  for (const auto& dir : {file, file / "below"}) {
    std::string error;
    EXPECT_EQ(ensureDataDir(dir, &error), std::nullopt) << dir;
    EXPECT_THAT(error, HasSubstr(dir.string()));
    EXPECT_THAT(error, HasSubstr(file.string()));
  }
}

}  // namespace
}  // namespace platform
