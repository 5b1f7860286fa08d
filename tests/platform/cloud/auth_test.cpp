/*
 * Runs anonymous sign-in against a fake service and checks what the client remembers, both in
 * memory and in a user file in a scratch folder. A sign-in is started with a Completion's
 * callback, and reading its result blocks until the worker has answered, so checks on the user and
 * the file come after that. Calling open() builds a new client over the same folder, so a user
 * that survives it was read from disk. The fake service outlives that restart, which lets its
 * sign-up count reveal a second account.
 */
#include "platform/cloud/auth.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "cloud_fixture.h"

namespace platform::cloud {
namespace {

using test_support::CloudFixture;
using test_support::Completion;
using ::testing::HasSubstr;
using ::testing::Not;

// The mask drops the file-type bits st_mode also carries, so a regular file compares as 0600 and
// not 0100600. If stat fails, the zeroed struct gives 0.
mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// A file that cannot be opened yields an empty string, not an exception.
std::string contentsOf(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using AuthTest = CloudFixture;

TEST_F(AuthTest, SignedInUserComesBackOnTheNextRun) {
  EXPECT_EQ(auth->currentUser(), std::nullopt);
  const std::string uid = signIn();
  ASSERT_FALSE(uid.empty());
  EXPECT_EQ(auth->currentUser(), User(uid));

  const std::filesystem::path file = data.path() / "cloud-user.json";
  EXPECT_EQ(auth->userFile(), file);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_FALSE(std::filesystem::exists(data.path() / "cloud-user.json.tmp"));

  open();
  EXPECT_EQ(auth->currentUser(), User(uid));
  EXPECT_EQ(auth->loadProblem(), "");
  // Signed in already: no second account, and the saved token still works.
  EXPECT_EQ(signIn(), uid);
  // The count spans both clients, so 1 means the restarted one reused the saved account.
  EXPECT_EQ(cloud.signUps(), 1);
  EXPECT_EQ(write(database->reference("users").child(uid), "{\"coin\":1}").status, TaskStatus::Completed);
}

TEST_F(AuthTest, SignInsUnderWayShareOneAccount) {
  // The delay keeps the first request unanswered while the second call is made; otherwise the
  // second could simply find a user already signed in.
  cloud.setDelay(std::chrono::milliseconds(50));
  Completion<SignInResult> first;
  Completion<SignInResult> second;
  auth->signInAnonymously(first.callback());
  auth->signInAnonymously(second.callback());
  // Both must have completed before the users are compared, as two failures would hold no user and
  // match.
  ASSERT_TRUE(first.result().completed());
  ASSERT_TRUE(second.result().completed());
  EXPECT_EQ(first.result().user, second.result().user);
  EXPECT_EQ(cloud.signUps(), 1);
}

TEST_F(AuthTest, FailedSignInNamesItsErrorAndKeepsNobody) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    AuthError error;
  };
  const Case cases[] = {
      {"rate limited", 429, R"({"error":"slow down"})", AuthError::RateLimited},
      {"service failing", 503, R"({"error":"store down"})", AuthError::ServerRefused},
      {"not an account", 201, "<html>", AuthError::BadAnswer},
      {"uid that is a path", 201, R"({"uid":"../admin","token":"abc"})", AuthError::BadAnswer},
      {"token with a line break", 201, "{\"uid\":\"u1\",\"token\":\"abc\\r\\nX-Evil: 1\"}",
       AuthError::BadAnswer},
  };
  // The cases share one client, so a case that left a user behind would spoil the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cloud.answerSignUps(c.status, c.body);
    Completion<SignInResult> done;
    auth->signInAnonymously(done.callback());
    EXPECT_EQ(done.result().status, TaskStatus::Failed);
    EXPECT_EQ(done.result().error, c.error);
    EXPECT_EQ(done.result().user, std::nullopt);
    EXPECT_THAT(done.result().message, Not(HasSubstr("abc")));  // never the token's text
    EXPECT_EQ(auth->currentUser(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(auth->userFile()));
  }
  EXPECT_EQ(name(AuthError::RateLimited), "RateLimited");
}

TEST_F(AuthTest, NoNetworkFailsAsUnreachable) {
  connection->setOffline(true);
  Completion<SignInResult> offline;
  auth->signInAnonymously(offline.callback());
  EXPECT_EQ(offline.result().error, AuthError::NetworkUnreachable);
  EXPECT_EQ(cloud.signUps(), 0);

  // A service that is not there at all fails the same way.
  platform::test_support::ScratchDir elsewhere;
  std::string url;
  {
    // The address outlives this scope but the service does not, which leaves a well-formed URL
    // with nobody answering.
    test_support::FakeCloud gone;
    url = gone.url();
  }
  // Declared before the Auth that refers to it, so it is destroyed after it.
  const std::unique_ptr<Connection> nowhere = test_support::openConnection(test_support::fastSettings(url));
  Auth lonely(*nowhere, elsewhere.path());
  Completion<SignInResult> refused;
  lonely.signInAnonymously(refused.callback());
  EXPECT_EQ(refused.result().error, AuthError::NetworkUnreachable);
  EXPECT_EQ(name(*refused.result().error), "NetworkUnreachable");
}

TEST_F(AuthTest, AccountThatCannotBeSavedIsNotKept) {
  // A data "folder" that is a file: the user cannot be written (root ignores permission bits).
  const std::filesystem::path notAFolder = data.path() / "plain-file";
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // client is built.
  std::ofstream(notAFolder) << "x";
  Auth stranded(*connection, notAFolder);
  Completion<SignInResult> done;
  stranded.signInAnonymously(done.callback());
  EXPECT_EQ(done.result().error, AuthError::StorageFailed);
  EXPECT_EQ(stranded.currentUser(), std::nullopt);
}

TEST_F(AuthTest, SignOutForgetsTheUserHereAndOnDisk) {
  signIn();
  auth->signOut();
  EXPECT_EQ(auth->currentUser(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(auth->userFile()));
  open();
  EXPECT_EQ(auth->currentUser(), std::nullopt);

  // A sign-in still under way when the player signs out ends Cancelled and keeps nobody.
  cloud.setDelay(std::chrono::milliseconds(100));
  Completion<SignInResult> pending;
  auth->signInAnonymously(pending.callback());
  auth->signOut();
  EXPECT_EQ(pending.result().status, TaskStatus::Cancelled);
  // Gives the late answer time to arrive; without the wait the checks below could pass just
  // because it was still on its way.
  ASSERT_TRUE(connection->waitIdle(std::chrono::seconds(5)));
  EXPECT_EQ(auth->currentUser(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(auth->userFile()));
}

TEST_F(AuthTest, UnreadableSavedUserIsSetAsideNotLost) {
  const std::filesystem::path file = data.path() / "cloud-user.json";
  // Well-formed JSON whose uid is a number, so it is the type that is wrong and not the syntax.
  std::ofstream(file) << "{\"uid\": 42}";
  // SetUp has already built a client, so a new one is needed to load the file just written.
  open();
  EXPECT_EQ(auth->currentUser(), std::nullopt);
  EXPECT_THAT(auth->loadProblem(), HasSubstr("cloud-user.json"));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(contentsOf(data.path() / "cloud-user.json.unreadable"), "{\"uid\": 42}");
}

}  // namespace
}  // namespace platform::cloud
