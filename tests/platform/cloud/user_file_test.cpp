#include "platform/cloud/user_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "../scratch_dir.h"
#include "platform/cloud/outbox.h"

namespace platform::cloud {
namespace {

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

class UserFileTest : public ::testing::Test {
 protected:
  platform::test_support::ScratchDir data;
  std::filesystem::path file = data.path() / "cloud-user.json";
};

TEST_F(UserFileTest, WritesPrivatelyAndReadsBack) {
  // The usual umask would leave a plain file readable by everyone.
  const mode_t saved = ::umask(022);
  std::string error;
  const bool written = writeUserFile(file, {"abc_-1", "tok.en+/="}, &error);
  ::umask(saved);
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(modeOf(file), 0600u);
  const UserFileRead read = readUserFile(file);
  ASSERT_EQ(read.state, UserFileState::Loaded);
  EXPECT_EQ(read.user->uid, "abc_-1");
  EXPECT_EQ(read.user->token, "tok.en+/=");

  // A leftover temporary file, even a link planted to redirect the token, is not written through.
  const std::filesystem::path planted = data.path() / "elsewhere";
  std::filesystem::create_symlink(planted, data.path() / "cloud-user.json.tmp");
  ASSERT_TRUE(writeUserFile(file, {"second", "token2"}, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(planted));
  EXPECT_EQ(readUserFile(file).user->uid, "second");
}

TEST_F(UserFileTest, FileOthersCouldReadIsTightened) {
  std::ofstream(file) << R"({"uid":"u","token":"t"})";
  ::chmod(file.c_str(), 0644);
  EXPECT_EQ(readUserFile(file).state, UserFileState::Loaded);
  EXPECT_EQ(modeOf(file), 0600u);
}

TEST_F(UserFileTest, AnythingButAUidAndATokenIsUnusable) {
  EXPECT_EQ(readUserFile(file).state, UserFileState::Missing);
  const char* contents[] = {
      "",
      "not json",
      R"(["u","t"])",
      R"({"uid":"u"})",
      R"({"uid":"u","token":7})",
      R"({"uid":"a/b","token":"t"})",
      R"({"uid":"u","token":"t\r\nHost: evil"})",
      R"({"uid":"","token":"t"})",
  };
  for (const char* text : contents) {
    std::ofstream(file, std::ios::trunc) << text;
    const UserFileRead read = readUserFile(file);
    EXPECT_EQ(read.state, UserFileState::Unusable) << text;
    EXPECT_FALSE(read.problem.empty()) << text;
  }
  std::ofstream(file, std::ios::trunc) << std::string(8192, ' ') << R"({"uid":"u","token":"t"})";
  EXPECT_EQ(readUserFile(file).state, UserFileState::Unusable);
}

// A write the outbox cannot hold (its body is not UTF-8, so not JSON text) is refused with a
// reason, as every other failure to keep it is, and the outbox already on disk stays whole.
TEST_F(UserFileTest, OutboxRefusesAWriteItCannotHoldAndKeepsTheFileItHad) {
  const std::filesystem::path outbox = data.path() / "cloud-outbox.json";
  const UnsentWrite kept{"users/u1", {"PUT", "/v1/data/users/u1", R"({"coin":5})", "token"}};
  std::string error;
  ASSERT_TRUE(writeOutbox(outbox, {kept}, &error)) << error;

  const UnsentWrite broken{"users/u1", {"PUT", "/v1/data/users/u1", "{\"coin\":\"\xff\"}", "token"}};
  EXPECT_FALSE(writeOutbox(outbox, {kept, broken}, &error));
  EXPECT_NE(error.find("cannot be kept"), std::string::npos) << error;

  std::string problem;
  const std::vector<UnsentWrite> read = readOutbox(outbox, &problem);
  EXPECT_EQ(problem, "");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].call.body, R"({"coin":5})");
}

}  // namespace
}  // namespace platform::cloud
