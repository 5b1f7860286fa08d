// The tuning in force: GET /v1/tuning on the real service, and the operator's
// `candyworks-cloud tuning publish | list | rollback` beside it on the same store.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "service_process.h"

namespace cloud::testing {
namespace {

// An exitCode of -1 means the command could not be started or did not end by exiting, so it equals
// no code a test expects.
struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// Gives each test its own folder, database and service process. The commands run as separate
// processes that share only the database with the service, so a publish or rollback shows up in an
// answer only once the service has read the store again.
class TuningService : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // Port 0 lets the system pick a free port, so the client can be built only after the start,
    // from port().
    service_ = ServiceProcess::start({"--listen", "127.0.0.1:0", "--access-log", "off", "--db", database()},
                                     {}, dir_.file("stderr.txt"), &error);
    ASSERT_NE(service_, nullptr) << error;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", service_->port());
    client_->set_read_timeout(10, 0);
  }

  std::string database() const { return "sqlite:" + dir_.file("cloud.db"); }

  void writeFile(const std::string& name, const std::string& text) const {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a command opens it. An existing file is overwritten.
    std::ofstream(dir_.file(name), std::ios::binary) << text;
  }

  // Runs `candyworks-cloud tuning ARGS --db ...` in the test's folder, as an operator would.
  CommandResult tuning(const std::string& args) const {
    // The cd lets args name files relative to the test's folder, so messages carry the bare name,
    // such as cheap.json. args goes in unquoted so that the shell splits "rollback 2" into two
    // words. popen captures standard output alone, hence the 2>&1.
    const std::string command = "cd '" + dir_.path() + "' && '" + cloudBinary() + "' tuning " + args +
                                " --db '" + database() + "' 2>&1";
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      return result;
    }
    char buffer[4096];
    std::size_t n = 0;
    // Reads until the command closes its output, and only then calls pclose, so long output is
    // collected whole and the command never blocks on a full pipe.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      result.output.append(buffer, n);
    }
    const int status = pclose(pipe);
    // pclose returns a wait status, not the exit code: on Linux a command that exits with 1 yields
    // 256, from which WEXITSTATUS takes the 1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  nlohmann::json served() {
    auto res = client_->Get("/v1/tuning");
    // A fatal assertion cannot be used in a function that returns a value, so a failure is
    // recorded here and the function carries on.
    EXPECT_TRUE(res && res->status == 200);
    // With exceptions off, a malformed body gives a discarded value instead of throwing.
    return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
  }

  // The service re-reads the store within its cache's TTL (a second): waits, bounded, for it.
  nlohmann::json servedVersion(std::int64_t version) {
    nlohmann::json body;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Asks at least once and keeps the last answer, so the check after the loop can print what was
    // served if the deadline passes. A body without a version counts as -1, which no caller waits
    // for.
    do {
      body = served();
      if (body.value("version", -1) == version) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(body.value("version", -1), version) << body.dump();
    return body;
  }

  // Members are destroyed in reverse order, so the folder with the database outlives the client
  // and the service handle.
  TempDir dir_;
  std::unique_ptr<ServiceProcess> service_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(TuningService, WithNothingPublishedServesTodaysValuesWithAnETag) {
  auto res = client_->Get("/v1/tuning");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const nlohmann::json body = nlohmann::json::parse(res->body);
  // Version 0 means that nothing published is in force; the document then holds the built-in
  // values.
  EXPECT_EQ(body.at("version"), 0);
  EXPECT_EQ(body.at("document").at("levelPriceBase"), 1000);
  EXPECT_EQ(body.at("document").at("tripTimes").size(), 10u);
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-cache");
  const std::string etag = res->get_header_value("ETag");
  ASSERT_FALSE(etag.empty());

  // Three headers that must match: the tag alone, its weak form as the second entry of a list, and
  // the wildcard.
  for (const std::string& match : {etag, "\"other\", W/" + etag, std::string("*")}) {
    auto again = client_->Get("/v1/tuning", {{"If-None-Match", match}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304) << match;
    EXPECT_TRUE(again->body.empty());
    EXPECT_EQ(again->get_header_value("ETag"), etag);
  }
  auto stale = client_->Get("/v1/tuning", {{"If-None-Match", "\"something-else\""}});
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, 200);

  auto post = client_->Post("/v1/tuning", "{}", "application/json");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  EXPECT_EQ(post->get_header_value("Allow"), "GET, HEAD");
}

TEST_F(TuningService, PublishedVersionsAreServedListedAndRolledBack) {
  // Taken before the first publish, so this tag belongs to version 0.
  const std::string etagBefore = client_->Get("/v1/tuning")->get_header_value("ETag");
  writeFile("cheap.json", R"({"levelPrices": [0, 0, 250000, 0, 0, 0, 0, 0, 0, 0]})");
  writeFile("fast.json", "{\n  \"tripTimes\": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]\n}\n");

  CommandResult first = tuning("publish cheap.json");
  ASSERT_EQ(first.exitCode, 0) << first.output;
  EXPECT_EQ(first.output, "published cheap.json as version 1: it is in force\n");
  nlohmann::json body = servedVersion(1);
  // The document is compared whole: it holds just the published field, with no built-in values
  // merged in.
  EXPECT_EQ(body.at("document"),
            nlohmann::json::parse(R"({"levelPrices": [0, 0, 250000, 0, 0, 0, 0, 0, 0, 0]})"));
  EXPECT_GT(body.at("published").get<std::int64_t>(), 1700000000);
  auto res = client_->Get("/v1/tuning", {{"If-None-Match", etagBefore}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << "a new version must not match the old tag";

  ASSERT_EQ(tuning("publish fast.json").exitCode, 0);
  body = servedVersion(2);
  EXPECT_EQ(body.at("document").at("tripTimes").at(0), 1);

  CommandResult list = tuning("list");
  ASSERT_EQ(list.exitCode, 0) << list.output;
  // The padding is part of the search, so a digit elsewhere in the output is not taken for a
  // version number.
  const std::size_t second = list.output.find("     2  ");
  const std::size_t firstLine = list.output.find("     1  ");
  ASSERT_NE(second, std::string::npos) << list.output;
  ASSERT_NE(firstLine, std::string::npos) << list.output;
  EXPECT_LT(second, firstLine) << "newest first:\n" << list.output;
  EXPECT_NE(list.output.find("in force  tripTimes"), std::string::npos) << list.output;
  // Version 1 is no longer in force: its row has blanks where "in force" would stand, eight
  // characters plus the two separating spaces, ten in all.
  EXPECT_NE(list.output.find("          levelPrices"), std::string::npos) << list.output;

  // The shares are fractions that add up to 1 (0.9 + 0.1); the list shows them as 90% and 10%.
  writeFile("split.json", R"({"experiment": "level3-price", "variants": [
      {"name": "today", "share": 0.9, "tuning": {}},
      {"name": "cheaper-level-3", "share": 0.1, "tuning": {"levelPrices": [0, 0, 250000, 0, 0, 0, 0, 0, 0, 0]}}]})");
  ASSERT_EQ(tuning("publish split.json").exitCode, 0);
  EXPECT_EQ(servedVersion(3).at("document").at("variants").size(), 2u);
  list = tuning("list");
  EXPECT_NE(list.output.find("in force  experiment \"level3-price\": today 90%, cheaper-level-3 10%"),
            std::string::npos)
      << list.output;
  // Without a number, rollback goes back one version: from 3 to 2 here, and from 2 to 1 in the
  // next call.
  ASSERT_EQ(tuning("rollback").exitCode, 0);

  // Back one, back to a named version, back to the built-in values, and the mistakes.
  CommandResult back = tuning("rollback");
  ASSERT_EQ(back.exitCode, 0) << back.output;
  EXPECT_EQ(back.output, "rolled back: version 1 is in force\n");
  servedVersion(1);
  // A named version may be newer than the one in force: this goes from 1 up to 2, so rolling back
  // does not discard later versions.
  EXPECT_EQ(tuning("rollback 2").output, "rolled back: version 2 is in force\n");
  servedVersion(2);
  // 0 names the built-in values and leaves no published version in force, which is why the plain
  // rollback below has nothing to undo.
  EXPECT_EQ(tuning("rollback 0").output, "rolled back: the game's built-in values are in force\n");
  body = servedVersion(0);
  EXPECT_EQ(body.at("document").at("levelPriceBase"), 1000);
  CommandResult nothing = tuning("rollback");
  EXPECT_EQ(nothing.exitCode, 1);
  EXPECT_EQ(nothing.output,
            "candyworks-cloud: tuning rollback: no published version is in force, nothing to roll back\n");
  CommandResult missing = tuning("rollback 7");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.output, "candyworks-cloud: tuning rollback: there is no version 7\n");
  EXPECT_EQ(tuning("rollback two").exitCode, 1);
  // An unknown subcommand exits with 2, while a known one that refuses its argument exits with 1.
  EXPECT_EQ(tuning("unpublish").exitCode, 2);

  // A version number is never reused: the next publish is 4, after a rollback to 1.
  ASSERT_EQ(tuning("rollback 1").exitCode, 0);
  // The same file as version 1 still gets a number of its own.
  EXPECT_EQ(tuning("publish cheap.json").output, "published cheap.json as version 4: it is in force\n");
  servedVersion(4);
}

// message leaves out the program's name and the line break, which the loop adds around it.
struct BadFile {
  const char* text;
  const char* message;
};

TEST_F(TuningService, PublishRefusesAFileTheGameCannotUseNamingTheFieldAndWhy) {
  // Indexes in the messages count from zero, so tripTimes[2] is the third number, -20. A field
  // inside a variant is named by its full path. The shares 0.9 and 0.2 give the 1.1 reported.
  const std::vector<BadFile> cases = {
      {R"({"tripTimes": [5, 10, -20, 30, 40, 50, 60, 70, 80, 90]})",
       "bad.json: tripTimes[2]: must be from 0.1 to 86400, got -20"},
      {R"({"maxEnergy": 12})", "bad.json: maxEnergy: must be from 1 to 10, got 12"},
      {R"({"levelPrize": []})", "bad.json: levelPrize: unknown field"},
      {R"({"chest": {"secondFrom": 70, "thirdFrom": 50}})",
       "bad.json: chest.thirdFrom: must be above secondFrom"},
      {R"([1, 2])", "bad.json: the file: must be a JSON object, got [1,2]"},
      {R"({"experiment": "x", "variants": [{"name": "a", "share": 0.9}, {"name": "b", "share": 0.2}]})",
       "bad.json: variants: the shares must add up to 1, got 1.1"},
      {R"({"experiment": "x", "variants": [{"name": "a", "share": 1, "tuning": {"tripTimes": [1]}}]})",
       "bad.json: variants[0].tuning.tripTimes: must be an array of 10 numbers"},
  };
  // Each case overwrites the same bad.json, so every message starts with that name. The checks are
  // not fatal, so one wrong message does not hide the cases after it.
  for (const BadFile& c : cases) {
    writeFile("bad.json", c.text);
    const CommandResult result = tuning("publish bad.json");
    EXPECT_EQ(result.exitCode, 1) << c.text;
    EXPECT_EQ(result.output, std::string("candyworks-cloud: ") + c.message + "\n") << c.text;
  }
  // The line break inside the array puts the bad word on the second line, which the message must
  // report. Only the start of the message is compared, leaving the parser's further wording open.
  writeFile("bad.json", "{\"tripTimes\": [1,\n oops]}");
  const CommandResult notJson = tuning("publish bad.json");
  EXPECT_EQ(notJson.exitCode, 1);
  EXPECT_NE(notJson.output.find("bad.json: not valid JSON: parse error at line 2"), std::string::npos)
      << notJson.output;
  const CommandResult absent = tuning("publish nowhere.json");
  EXPECT_EQ(absent.output, "candyworks-cloud: nowhere.json: cannot be read\n");

  // Nothing of it reached the store.
  EXPECT_EQ(tuning("list").output, "nothing published: the game's built-in values are in force\n");
  EXPECT_EQ(served().at("version"), 0);
}

}  // namespace
}  // namespace cloud::testing
