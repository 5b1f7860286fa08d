// The client against the real service, run in-process the way the game runs it by default.

#include "app/embedded_cloud.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "../platform/cloud/completion.h"
#include "../platform/scratch_dir.h"
#include "platform/cloud/auth.h"
#include "platform/cloud/connection.h"
#include "platform/cloud/database.h"

namespace platform::cloud {
namespace {

using app::EmbeddedCloud;
using app::EmbeddedCloudSettings;
using test_support::Completion;
using ::testing::HasSubstr;

// One run of the game: the embedded service and a client signed in to it.
struct GameRun {
  // Each step needs the one before it: the client's address comes from the running service, and
  // Auth and Database are built on the open connection. A failed start or open throws with the
  // reported error, which fails the test using the run.
  explicit GameRun(const std::filesystem::path& dataDir) {
    std::string error;
    EmbeddedCloudSettings settings;
    settings.dataDir = dataDir;
    embedded = EmbeddedCloud::start(settings, &error);
    if (!embedded) {
      throw std::runtime_error(error);
    }
    ConnectionSettings client;
    client.serviceUrl = embedded->url();
    connection = Connection::open(client, &error);
    if (!connection) {
      throw std::runtime_error(error);
    }
    auth = std::make_unique<Auth>(*connection, dataDir);
    database = std::make_unique<Database>(*connection, *auth);
  }
  // The body runs before any member is destroyed, so the flush happens while the service is still
  // up. It is skipped if the constructor threw, so connection is not null here.
  ~GameRun() { connection->flush(); }

  // Needs a signed-in player, since the path is built from the current user's id.
  DatabaseReference record() const {
    return database->reference("users").child(auth->currentUser()->userId());
  }

  // Members are destroyed in reverse order: database, auth, connection, then the service they talk
  // to. Keep this order.
  std::unique_ptr<EmbeddedCloud> embedded;
  std::unique_ptr<Connection> connection;
  std::unique_ptr<Auth> auth;
  std::unique_ptr<Database> database;
};

ReadResult read(const DatabaseReference& ref) {
  Completion<ReadResult> got;
  ref.getValueAsync(got.callback());
  return got.result();
}

TEST(EmbeddedCloud, PlayerAndRecordSurviveARestart) {
  platform::test_support::ScratchDir data;
  std::string uid;
  const std::string last = R"({"coin":1e+300,"level":3})";
  {
    GameRun run(data.path());
    EXPECT_THAT(run.embedded->url(), HasSubstr("http://127.0.0.1:"));
    Completion<SignInResult> signedIn;
    run.auth->signInAnonymously(signedIn.callback());
    ASSERT_TRUE(signedIn.result().completed()) << signedIn.result().message;
    uid = signedIn.result().user->userId();

    const ReadResult missing = read(run.record());
    // Reading a record that was never written counts as a success with no value, not as an error.
    EXPECT_EQ(missing.status, TaskStatus::Completed) << missing.message;
    EXPECT_EQ(missing.rawJson, std::nullopt);

    // Sized once, so no Completion moves while its callback is outstanding. The loop fills 0 to 18
    // and the final save takes 19.
    std::vector<Completion<WriteResult>> saves(20);
    for (int n = 0; n < 19; ++n) {
      run.record().setRawJsonValueAsync("{\"coin\":" + std::to_string(n) + "}", saves[n].callback());
    }
    run.record().setRawJsonValueAsync(last, saves[19].callback());
    // The read is issued without waiting for the twenty saves, yet must return the last one, text
    // unchanged.
    EXPECT_EQ(read(run.record()).rawJson, last);
    EXPECT_TRUE(saves[19].result().completed()) << saves[19].result().message;

    // The service knows only its own players.
    Completion<WriteResult> elsewhere;
    run.database->reference("users/not-me").setRawJsonValueAsync("{}", elsewhere.callback());
    EXPECT_EQ(elsewhere.result().error, DatabaseError::Forbidden);
  }
  EXPECT_TRUE(std::filesystem::exists(data.path() / "cloud.db"));

  // The first run ended with its scope. This one never signs in, so the player must come from the
  // data folder.
  GameRun next(data.path());
  ASSERT_EQ(next.auth->currentUser(), User(uid));
  EXPECT_EQ(read(next.record()).rawJson, last);
}

TEST(EmbeddedCloud, UnusableDataFolderIsReported) {
  platform::test_support::ScratchDir data;
  const std::filesystem::path notAFolder = data.path() / "plain-file";
  // The temporary stream closes at the end of this statement, so the file exists before the
  // service starts.
  std::ofstream(notAFolder) << "x";
  EmbeddedCloudSettings settings;
  settings.dataDir = notAFolder;
  std::string error;
  EXPECT_EQ(EmbeddedCloud::start(settings, &error), nullptr);
  EXPECT_THAT(error, HasSubstr("embedded cloud"));
}

}  // namespace
}  // namespace platform::cloud
