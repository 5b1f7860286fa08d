// The client over a scripted transport: exactly what goes on the wire, and what a broken
// connection does, without a network in the way.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <vector>

#include "../scratch_dir.h"
#include "completion.h"
#include "platform/cloud/auth.h"
#include "platform/cloud/connection.h"
#include "platform/cloud/database.h"

namespace platform::cloud {
namespace {

using test_support::Completion;

HttpReply answer(int status, std::string body) {
  HttpReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

HttpReply broken(TransportError error) {
  HttpReply reply;
  reply.transport = error;
  reply.detail = "scripted";
  return reply;
}

// Gives the scripted replies in order, then 200 "null"; remembers every call.
class ScriptedTransport final : public Transport {
 public:
  struct Script {
    std::mutex mutex;
    std::deque<HttpReply> replies;
    std::vector<HttpCall> calls;
  };
  explicit ScriptedTransport(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  HttpReply send(const HttpCall& call) override {
    std::lock_guard lock(script_->mutex);
    script_->calls.push_back(call);
    if (script_->replies.empty()) {
      return answer(200, "null");
    }
    HttpReply reply = script_->replies.front();
    script_->replies.pop_front();
    return reply;
  }
  void abort() override {}

 private:
  std::shared_ptr<Script> script_;
};

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    connection = std::make_unique<Connection>(std::make_unique<ScriptedTransport>(script), RetrySettings{},
                                              *ServiceUrl::parse("https://cloud.example.com/candy", &error));
    auth = std::make_unique<Auth>(*connection, data.path());
    database = std::make_unique<Database>(*connection, *auth);
    say({answer(201, R"({"uid":"u1","token":"secret-token"})")});
    Completion<SignInResult> signedIn;
    auth->signInAnonymously(signedIn.callback());
    ASSERT_TRUE(signedIn.result().completed());
  }

  void say(std::vector<HttpReply> replies) {
    std::lock_guard lock(script->mutex);
    script->replies.assign(replies.begin(), replies.end());
    script->calls.clear();
  }
  std::vector<HttpCall> calls() {
    std::lock_guard lock(script->mutex);
    return script->calls;
  }

  std::shared_ptr<ScriptedTransport::Script> script = std::make_shared<ScriptedTransport::Script>();
  platform::test_support::ScratchDir data;
  std::unique_ptr<Connection> connection;
  std::unique_ptr<Auth> auth;
  std::unique_ptr<Database> database;
};

TEST_F(TransportTest, PathsAreNormalisedAndEscapedUnderTheServicePrefix) {
  struct Case {
    DatabaseReference ref;
    const char* path{};
    const char* target{};
  };
  const Case cases[] = {
      {database->reference("users").child("u1"), "users/u1", "/candy/v1/data/users/u1"},
      {database->reference("/users//u1/"), "users/u1", "/candy/v1/data/users/u1"},
      {database->reference("users").child("a b?c#d%e"), "users/a b?c#d%e",
       "/candy/v1/data/users/a%20b%3Fc%23d%25e"},
      {database->reference(), "", "/candy/v1/data"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.ref.path(), c.path);
    say({});
    Completion<ReadResult> got;
    c.ref.getValueAsync(got.callback());
    ASSERT_TRUE(got.result().completed());
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].method, "GET");
    EXPECT_EQ(calls()[0].target, c.target);
    EXPECT_EQ(calls()[0].bearerToken, "secret-token");
  }
  say({});
  Completion<WriteResult> written;
  database->reference("users/u1").setRawJsonValueAsync(R"({"coin":3})", written.callback());
  ASSERT_TRUE(written.result().completed());
  EXPECT_EQ(calls().at(0).method, "PUT");
  EXPECT_EQ(calls().at(0).body, R"({"coin":3})");
}

TEST_F(TransportTest, BrokenConnectionIsRepeatedOnceAtOnce) {
  struct Case {
    const char* what;
    std::vector<HttpReply> replies;
    TaskStatus status;
    std::size_t calls;
  };
  const Case cases[] = {
      {"stale keep-alive socket",
       {broken(TransportError::Lost), answer(200, R"({"coin":1})")},
       TaskStatus::Completed,
       2},
      {"lost twice", {broken(TransportError::Lost), broken(TransportError::Lost)}, TaskStatus::Failed, 2},
      {"timeout is not repeated", {broken(TransportError::Timeout)}, TaskStatus::Failed, 1},
      {"a JSON answer that is not JSON", {answer(200, "<html>")}, TaskStatus::Failed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    say(c.replies);
    Completion<ReadResult> got;
    database->reference("users/u1").getValueAsync(got.callback());
    EXPECT_EQ(got.result().status, c.status) << got.result().message;
    EXPECT_EQ(calls().size(), c.calls);
  }
}

TEST_F(TransportTest, ThrowingCompletionDoesNotStopTheClient) {
  say({});
  database->reference("users/u1").getValueAsync([](const ReadResult&) {
    throw std::runtime_error("game bug");
  });
  Completion<ReadResult> next;
  database->reference("users/u1").getValueAsync(next.callback());
  EXPECT_TRUE(next.result().completed());
}

}  // namespace
}  // namespace platform::cloud
