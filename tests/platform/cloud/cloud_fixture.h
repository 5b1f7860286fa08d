#pragma once
// A client signed up against a FakeCloud, in a scratch data folder, with short retry delays.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "../scratch_dir.h"
#include "completion.h"
#include "fake_cloud.h"
#include "platform/cloud/auth.h"
#include "platform/cloud/connection.h"
#include "platform/cloud/database.h"

namespace platform::cloud::test_support {

inline ConnectionSettings fastSettings(const std::string& url) {
  ConnectionSettings settings;
  settings.serviceUrl = url;
  settings.retry.initialDelay = std::chrono::milliseconds(5);
  settings.retry.maxDelay = std::chrono::milliseconds(40);
  settings.retry.jitter = 0;
  return settings;
}

// A connection for a test; throws with the reason when the settings' address is unusable.
inline std::unique_ptr<Connection> openConnection(const ConnectionSettings& settings) {
  std::string error;
  std::unique_ptr<Connection> connection = Connection::open(settings, &error);
  if (!connection) {
    throw std::runtime_error(error);
  }
  return connection;
}

class CloudFixture : public ::testing::Test {
 protected:
  void SetUp() override { open(); }

  // A fresh client over the same data folder, as the next run of the game would make.
  void open() {
    quit();
    ConnectionSettings settings = fastSettings(cloud.url());
    settings.outboxFile = outboxFile();
    connection = openConnection(settings);
    auth = std::make_unique<Auth>(*connection, data.path());
    database = std::make_unique<Database>(*connection, *auth);
  }

  std::filesystem::path outboxFile() const { return data.path() / "cloud-outbox.json"; }

  // The game quitting: everything the client holds goes, the data folder stays.
  void quit() {
    database.reset();
    auth.reset();
    connection.reset();
  }

  std::string signIn() {
    Completion<SignInResult> signedIn;
    auth->signInAnonymously(signedIn.callback());
    EXPECT_EQ(signedIn.result().status, TaskStatus::Completed) << signedIn.result().message;
    return signedIn.result().user ? signedIn.result().user->userId() : std::string();
  }

  WriteResult write(const DatabaseReference& ref, const std::string& json) {
    Completion<WriteResult> written;
    ref.setRawJsonValueAsync(json, written.callback());
    return written.result();
  }

  ReadResult read(const DatabaseReference& ref) {
    Completion<ReadResult> got;
    ref.getValueAsync(got.callback());
    return got.result();
  }

  FakeCloud cloud;
  platform::test_support::ScratchDir data;
  std::unique_ptr<Connection> connection;
  std::unique_ptr<Auth> auth;
  std::unique_ptr<Database> database;
};

}  // namespace platform::cloud::test_support
