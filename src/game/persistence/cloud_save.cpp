#include "game/persistence/cloud_save.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/cloud/database.h"

namespace game {

bool usableUserId(std::string_view uid) {
  if (uid.empty() || uid == "." || uid == "..") {
    return false;
  }
  for (const char c : uid) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || byte < 0x20 || byte == 0x7f) {
      return false;
    }
  }
  return true;
}

platform::cloud::DatabaseReference playerRecordReference(const platform::cloud::Database& database,
                                                         const std::string& uid) {
  return database.reference("users").child(uid);
}

namespace {

// The main thread's part of a completed read: the record normalised into the inbox.
void deliverRecord(const platform::cloud::DatabaseReference& reference, RecordInbox& inbox,
                   const std::optional<std::string>& rawJson, const EconomyTuning& tuning,
                   const LogSink& log) {
  if (!rawJson || *rawJson == "null") {
    inbox.record = PlayerData();
    inbox.record.energy = tuning.maxEnergy;  // a new player starts with full energy
    inbox.created = true;
    writePlayerRecord(reference, inbox.record);
  } else {
    PlayerData::ReadResult read = PlayerData::readJson(*rawJson, tuning);
    if (read.status != PlayerData::ReadStatus::Clean) {
      inbox.problem = read.status == PlayerData::ReadStatus::Unreadable
                          ? "player record " + read.problem + "; every field left at its default"
                          : "player record mended: " + read.problem;
      if (log) {
        log(inbox.problem);
      }
    }
    inbox.record = std::move(read.record);
    inbox.created = false;
  }
  inbox.start.store(true, std::memory_order_release);
}

}  // namespace

void requestPlayerRecord(const platform::cloud::DatabaseReference& reference,
                         std::shared_ptr<RecordInbox> inbox, std::shared_ptr<EventQueue> events,
                         const EconomyTuning& tuning, LogSink log) {
  // The completion keeps its own copy of the reference: the default record may have to be written
  // back after the caller's copy is gone.
  reference.getValueAsync([reference, inbox = std::move(inbox), events = std::move(events), tuning,
                           log = std::move(log)](const platform::cloud::ReadResult& result) {
    if (!result.completed()) {
      // Cancelled only when the client closes; a failure is tried again by the controller.
      if (result.status == platform::cloud::TaskStatus::Failed) {
        events->post([inbox] { inbox->failed.store(true, std::memory_order_release); });
      }
      return;
    }
    // Raised before the task is posted, so whoever sees the task's work done has seen this too.
    inbox->arrived.store(true, std::memory_order_release);
    events->post([reference, inbox, tuning, log, rawJson = result.rawJson] {
      deliverRecord(reference, *inbox, rawJson, tuning, log);
    });
  });
}

void writePlayerRecord(const platform::cloud::DatabaseReference& reference, const PlayerData& record) {
  reference.setRawJsonValueAsync(record.toJson());
}

}  // namespace game
