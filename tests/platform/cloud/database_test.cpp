/*
 * Runs the cloud database client against a FakeCloud and checks what the game may rely on: exact
 * round trips, which failures are retried, write order, offline behaviour and what survives a
 * quit. A request goes from a DatabaseReference to the client's worker, and its outcome comes back
 * through a Completion, which turns the callback into a blocking wait. The fake plays the service:
 * it can fail, delay or hold requests, and its counters and stored bodies are compared with what
 * the client reported. Tests that depend on what is already on the wire hold the writes first,
 * queue the rest, then release. Restarts are played by quit() and open() over the same data
 * folder.
 */
#include "platform/cloud/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "cloud_fixture.h"

namespace platform::cloud {
namespace {

using test_support::CloudFixture;
using test_support::Completion;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A body told apart by one number, so a test can say which write landed: record(7) gives {"n":7}.
std::string record(int n) {
  return "{\"n\":" + std::to_string(n) + "}";
}
// The inverse of record(), used to compare landed writes by age. It throws on text that is not
// JSON or has no n, which fails the test.
int numberIn(const std::string& text) {
  return nlohmann::json::parse(text).at("n").get<int>();
}

// Starts each test signed in, with a reference to that user's own record. The sign-in does not
// count towards cloud.dataRequests(), so tests can expect zero there after SetUp.
class DatabaseTest : public CloudFixture {
 protected:
  // The order matters: the base class opens the client, signing in yields the uid, and only then
  // can the path under users/ be built.
  void SetUp() override {
    CloudFixture::SetUp();
    uid = signIn();
    mineRef.emplace(database->reference("users").child(uid));
  }
  // Valid only while mineRef is set. Tests that close the client reset it first and must not call
  // this until it is filled again.
  DatabaseReference& mine() { return *mineRef; }

  std::string path() const { return "users/" + uid; }

  std::string uid;
  // Optional because the reference needs a database and a uid, which exist only after SetUp has
  // signed in, and because some tests must drop it before the client closes.
  std::optional<DatabaseReference> mineRef;
};

TEST_F(DatabaseTest, ReadsBackWhatWasWrittenExactly) {
  EXPECT_EQ(mine().path(), path());
  const ReadResult missing = read(mine());
  EXPECT_EQ(missing.status, TaskStatus::Completed);
  // A record that does not exist is a completed read with no text, not a failure, so callers must
  // check rawJson as well as the status.
  EXPECT_EQ(missing.rawJson, std::nullopt);

  // Numbers keep their digits: the text goes through untouched.
  const std::string text = R"({"coin":1.0000000000000002e+300,"upgrades":[1,0,0]})";
  // Parsing and rewriting this number with 15 significant digits would turn it into 1e+300, so the
  // comparisons below hold only if neither side reformats the text.
  EXPECT_EQ(write(mine(), text).status, TaskStatus::Completed);
  EXPECT_EQ(cloud.stored(path()), text);
  EXPECT_EQ(read(mine()).rawJson, text);
  EXPECT_EQ(write(mine(), record(2)).status, TaskStatus::Completed);
  EXPECT_EQ(read(mine()).rawJson, record(2));
  EXPECT_TRUE(connection->waitIdle(std::chrono::seconds(5)));
  EXPECT_EQ(connection->pendingCount(), 0u);
}

// The rows share one client and run in order. The signed-out read row signs out for good, and the
// last row relies on that, so rows that need a signed-in user must stay above it.
TEST_F(DatabaseTest, RequestsThatCannotBeMadeFailWithoutReachingTheService) {
  struct Case {
    const char* what;
    std::function<void(const DatabaseReference&)> before;
    std::string child;
    std::optional<std::string> write;  // nothing = a read
    DatabaseError error;
  };
  const auto nothing = [](const DatabaseReference&) {};
  const Case cases[] = {
      {"path climbing out", nothing, "..", "{}", DatabaseError::InvalidPath},
      {"control character", nothing, "a\nb", std::nullopt, DatabaseError::InvalidPath},
      {"not JSON", nothing, "", "{\"coin\":", DatabaseError::InvalidJson},
      {"signed out read", [&](const auto&) { auth->signOut(); }, "", std::nullopt,
       DatabaseError::NotSignedIn},
      {"signed out write", nothing, "", "{}", DatabaseError::NotSignedIn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reference is built before the row's action runs, so the signed-out rows also show that
    // sign-in is checked when the request is made, not when the reference was created.
    const DatabaseReference target = mine().child(c.child);
    c.before(target);
    if (c.write) {
      const WriteResult result = write(target, *c.write);
      EXPECT_EQ(result.status, TaskStatus::Failed);
      EXPECT_EQ(result.error, c.error);
    } else {
      const ReadResult result = read(target);
      EXPECT_EQ(result.status, TaskStatus::Failed);
      EXPECT_EQ(result.error, c.error);
    }
  }
  EXPECT_EQ(cloud.dataRequests(), 0);
}

TEST_F(DatabaseTest, RefusedRequestsAreReportedNotRetried) {
  struct Case {
    int status;
    DatabaseError error;
  };
  const Case cases[] = {
      {401, DatabaseError::Unauthorized},
      {403, DatabaseError::Forbidden},
      {400, DatabaseError::Rejected},
      {413, DatabaseError::Rejected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const int before = cloud.dataRequests();
    // Only one failure is armed, so a retry would succeed: both the Failed status and the count of
    // exactly one more request would then be wrong.
    cloud.failNext(1, c.status);
    const WriteResult result = write(mine(), record(c.status));
    EXPECT_EQ(result.status, TaskStatus::Failed);
    EXPECT_EQ(result.error, c.error);
    EXPECT_THAT(result.message, HasSubstr("failing on purpose"));  // the service's own reason
    EXPECT_EQ(cloud.dataRequests(), before + 1);
  }
  // The real thing: another player's record.
  EXPECT_EQ(write(database->reference("users/someone-else"), record(1)).error, DatabaseError::Forbidden);
  EXPECT_EQ(read(database->reference("users/someone-else")).error, DatabaseError::Forbidden);
  // The player's own record is still absent, so none of the four refused writes left anything
  // behind.
  EXPECT_EQ(cloud.stored(path()), std::nullopt);
}

TEST_F(DatabaseTest, FailedWriteIsRetriedUntilItLands) {
  for (const int status : {500, 503, 429, 408}) {
    SCOPED_TRACE(status);
    const int before = cloud.dataRequests();
    cloud.failNext(3, status);
    EXPECT_EQ(write(mine(), record(status)).status, TaskStatus::Completed);
    // Three refusals and the attempt that lands make four requests. The body carries the status
    // number, so the stored text cannot be left over from the previous round.
    EXPECT_EQ(cloud.dataRequests(), before + 4);
    EXPECT_EQ(cloud.stored(path()), record(status));
  }
}

TEST_F(DatabaseTest, ReadIsTriedOnceAndSeesTheWritesBeforeIt) {
  // A single 503 is enough: a second attempt would get through, so the reported error proves the
  // read was not retried.
  cloud.failNext(1, 503);
  EXPECT_EQ(read(mine()).error, DatabaseError::ServerRefused);

  // First write on the wire, second queued behind it: the read waits for both.
  cloud.holdWrites();
  Completion<WriteResult> first;
  Completion<WriteResult> second;
  Completion<ReadResult> got;
  mine().setRawJsonValueAsync(record(1), first.callback());
  // Waits until the first write is on the wire. While still queued it could be replaced by the
  // second one and end as Cancelled instead of completed.
  ASSERT_TRUE(cloud.waitForHeldWrites(1));
  mine().setRawJsonValueAsync(record(2), second.callback());
  mine().getValueAsync(got.callback());
  EXPECT_FALSE(got.arrived(std::chrono::milliseconds(50)));
  cloud.releaseWrites();
  EXPECT_EQ(got.result().rawJson, record(2));
  EXPECT_TRUE(first.result().completed());
  EXPECT_TRUE(second.result().completed());
}

struct BurstCase {
  const char* name;
  int failPeriod;  // every n-th request fails with 503; 0 = none
  int delayMs;     // service time of each request
};

class WriteBurst : public DatabaseTest, public ::testing::WithParamInterface<BurstCase> {};

// Sixty writes to one path, sent without waiting. Older ones may be replaced and end as Cancelled,
// but none may fail, and the newest must complete whatever the failure rate or delay.
TEST_P(WriteBurst, LastWriteLandsAndNoOlderOneLandsAfterANewer) {
  constexpr int kWrites = 60;
  cloud.failEvery(GetParam().failPeriod, 503);
  cloud.setDelay(std::chrono::milliseconds(GetParam().delayMs));
  std::vector<Completion<WriteResult>> done(kWrites);
  for (int n = 0; n < kWrites; ++n) {
    mine().setRawJsonValueAsync(record(n), done[n].callback());
  }

  std::set<TaskStatus> statuses;
  for (int n = 0; n < kWrites; ++n) {
    statuses.insert(done[n].result().status);
  }
  EXPECT_EQ(done.back().result().status, TaskStatus::Completed);
  EXPECT_EQ(statuses.count(TaskStatus::Failed), 0u);

  const std::vector<std::string> seen = cloud.writesSeen(path());
  ASSERT_FALSE(seen.empty());
  // The comparison is strict, so a body listed twice fails as well as one out of order. Gaps are
  // fine: 0, 4, 59 passes, while 0, 5, 4 does not.
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_LT(numberIn(seen[i - 1]), numberIn(seen[i])) << i;
  }
  EXPECT_EQ(seen.back(), record(kWrites - 1));
  cloud.failEvery(0, 0);  // a read is tried once; let it through
  EXPECT_EQ(read(mine()).rawJson, record(kWrites - 1));
}

// GoogleTest builds the test names from these, so each must be unique and contain only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Database, WriteBurst,
                         ::testing::Values(BurstCase{"Healthy", 0, 0}, BurstCase{"Slow", 0, 3},
                                           BurstCase{"Flaky", 3, 1}, BurstCase{"VeryFlaky", 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatabaseTest, QueuedWriteIsReplacedByANewerOne) {
  cloud.holdWrites();
  std::vector<Completion<WriteResult>> done(4);
  mine().setRawJsonValueAsync(record(0), done[0].callback());
  // Write 0 must be on the wire before the others are queued, since only a write that has not been
  // sent can be replaced.
  ASSERT_TRUE(cloud.waitForHeldWrites(1));
  for (int n = 1; n < 4; ++n) {
    mine().setRawJsonValueAsync(record(n), done[n].callback());
  }
  // Checked before the release on purpose: a replaced write is told at once, while write 0 is
  // still held. Write 2 replaces 1 and write 3 replaces 2, so only 0 and 3 reach the service.
  EXPECT_EQ(done[1].result().status, TaskStatus::Cancelled);
  EXPECT_EQ(done[2].result().status, TaskStatus::Cancelled);
  cloud.releaseWrites();
  EXPECT_EQ(done[0].result().status, TaskStatus::Completed);
  EXPECT_EQ(done[3].result().status, TaskStatus::Completed);
  EXPECT_THAT(cloud.writesSeen(path()), ElementsAre(record(0), record(3)));
}

TEST_F(DatabaseTest, OfflineFailsReadsAndKeepsWritesUntilBackOnline) {
  connection->setOffline(true);
  EXPECT_TRUE(connection->offline());
  EXPECT_EQ(read(mine()).error, DatabaseError::NetworkUnreachable);

  Completion<WriteResult> saved;
  mine().setRawJsonValueAsync(record(7), saved.callback());
  // Idle once the write has failed its attempt, though it is still pending.
  EXPECT_TRUE(connection->waitIdle(std::chrono::seconds(5)));
  EXPECT_EQ(connection->pendingCount(), 1u);
  EXPECT_FALSE(saved.arrived(std::chrono::milliseconds(50)));
  // A read behind it cannot see it land, so it fails too instead of hanging.
  EXPECT_EQ(read(mine()).error, DatabaseError::NetworkUnreachable);
  // Two reads and a write have been tried by now, yet offline mode kept them all off the wire.
  EXPECT_EQ(cloud.dataRequests(), 0);

  // Coming back online is all it takes: the pending write goes out without being issued again.
  connection->setOffline(false);
  EXPECT_EQ(saved.result().status, TaskStatus::Completed);
  EXPECT_TRUE(connection->waitIdle(std::chrono::seconds(5)));
  EXPECT_EQ(connection->pendingCount(), 0u);
  EXPECT_EQ(cloud.stored(path()), record(7));
}

TEST_F(DatabaseTest, WhereSetSoOfflineReadsBehindAnUnlandedWriteGetItsValue) {
  // The browser build's client: the same data folder, reads answered from unlanded writes.
  quit();
  // Built by hand rather than with open(), which leaves answerReadsFromUnlandedWrites at its
  // default.
  ConnectionSettings settings = test_support::fastSettings(cloud.url());
  settings.outboxFile = outboxFile();
  settings.retry.answerReadsFromUnlandedWrites = true;
  connection = test_support::openConnection(settings);
  auth = std::make_unique<Auth>(*connection, data.path());
  database = std::make_unique<Database>(*connection, *auth);
  // The uid from SetUp still holds without a new sign-in, because the new Auth works on the same
  // data folder.
  mineRef.emplace(database->reference("users").child(uid));

  connection->setOffline(true);
  EXPECT_EQ(read(mine()).error, DatabaseError::NetworkUnreachable);  // nothing to answer with
  mine().setRawJsonValueAsync(record(7));
  Completion<WriteResult> saved;
  mine().setRawJsonValueAsync(record(8), saved.callback());
  // Two writes are pending at most, and the answer must be the newer, 8 rather than 7. It comes
  // from the client alone, as the request count of zero below confirms.
  const ReadResult offline = read(mine());
  EXPECT_EQ(offline.status, TaskStatus::Completed) << offline.message;
  EXPECT_EQ(offline.rawJson, record(8));
  EXPECT_EQ(cloud.dataRequests(), 0);

  connection->setOffline(false);
  EXPECT_EQ(saved.result().status, TaskStatus::Completed);
  EXPECT_EQ(read(mine()).rawJson, record(8));
  EXPECT_EQ(cloud.stored(path()), record(8));
}

TEST_F(DatabaseTest, FlushWaitsForPendingWritesWithinItsBound) {
  cloud.setDelay(std::chrono::milliseconds(100));
  mine().setRawJsonValueAsync(record(1));
  // The write needs about 100 ms and the bound is 5 s, so flush returns true as soon as it has
  // landed.
  EXPECT_TRUE(connection->flush(std::chrono::seconds(5)));
  EXPECT_EQ(cloud.stored(path()), record(1));
  EXPECT_EQ(connection->pendingCount(), 0u);

  // The network is gone at quit: flush gives up at its bound, and closing ends the write.
  connection->setOffline(true);
  Completion<WriteResult> stranded;
  mine().setRawJsonValueAsync(record(2), stranded.callback());
  EXPECT_FALSE(connection->flush(std::chrono::milliseconds(100)));
  EXPECT_EQ(connection->pendingCount(), 1u);
  mineRef.reset();  // let go of the connection's parts before it closes
  quit();
  ASSERT_TRUE(stranded.arrived(std::chrono::milliseconds(0)));  // ran before the destructor returned
  // The completion still runs, with Cancelled, so a caller waiting on a write is not left hanging
  // when the client closes.
  EXPECT_EQ(stranded.result().status, TaskStatus::Cancelled);
  EXPECT_EQ(cloud.stored(path()), record(1));
}

TEST_F(DatabaseTest, WritesThatHadNotLandedAtQuitGoOutOnTheNextRun) {
  connection->setOffline(true);
  mine().setRawJsonValueAsync(record(5));
  mine().setRawJsonValueAsync(record(6));
  // Offline, nothing can land, so flush gives up after 20 ms with the newest write still pending.
  EXPECT_FALSE(connection->flush(std::chrono::milliseconds(20)));
  mineRef.reset();
  quit();
  ASSERT_TRUE(std::filesystem::exists(outboxFile()));
  struct stat info {};
  ASSERT_EQ(::stat(outboxFile().c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for anyone else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // it holds the token
  EXPECT_EQ(cloud.dataRequests(), 0);

  open();
  EXPECT_EQ(connection->outboxProblem(), "");
  // The read of the next run waits for the kept write, like any write before it.
  EXPECT_EQ(read(database->reference("users").child(uid)).rawJson, record(6));
  // Record 5 was replaced by 6 before the quit, so only 6 was kept and sent.
  EXPECT_THAT(cloud.writesSeen(path()), ElementsAre(record(6)));
  EXPECT_TRUE(connection->waitIdle(std::chrono::seconds(5)));
  EXPECT_FALSE(std::filesystem::exists(outboxFile()));

  // Once sent, it is not sent again by the run after.
  EXPECT_EQ(write(database->reference("users").child(uid), record(7)).status, TaskStatus::Completed);
  // Starts a third run, as open() closes the current client first. If record 6 were sent again, it
  // would overwrite 7 and the last check would catch it.
  open();
  EXPECT_TRUE(connection->waitIdle(std::chrono::seconds(5)));
  EXPECT_EQ(cloud.stored(path()), record(7));
}

TEST_F(DatabaseTest, CompletionsRunOnTheClientsOwnThread) {
  Completion<WriteResult> written;
  Completion<ReadResult> got;
  Completion<ReadResult> refused;
  mine().setRawJsonValueAsync(record(1), written.callback());
  mine().getValueAsync(got.callback());
  // This path is refused without asking the service, but its completion must still come from the
  // worker, not from inside the call. Callers can then treat every completion alike.
  mine().child("..").getValueAsync(refused.callback());
  const std::thread::id caller = std::this_thread::get_id();
  EXPECT_NE(written.thread(), caller);
  EXPECT_NE(got.thread(), caller);
  EXPECT_NE(refused.thread(), caller);
  EXPECT_EQ(written.thread(), got.thread());  // one worker: completions never race each other

  // A completion may start the next request, as the game's "no record yet" path does.
  Completion<WriteResult> chained;
  // The callback is copied into the lambda, and both copies share one promise. The other captures
  // are references, which is fine because the test waits for the chained write before it returns.
  mine().getValueAsync([&, callback = chained.callback()](const ReadResult&) {
    mine().setRawJsonValueAsync(record(2), callback);
  });
  EXPECT_TRUE(chained.result().completed());
  EXPECT_EQ(cloud.stored(path()), record(2));
}

}  // namespace
}  // namespace platform::cloud
