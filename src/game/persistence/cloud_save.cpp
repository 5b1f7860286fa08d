#include "game/persistence/cloud_save.h"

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

void requestPlayerRecord(const platform::cloud::DatabaseReference& reference,
                         std::shared_ptr<RecordInbox> inbox, LogSink log) {
  // The completion keeps its own copy of the reference: it may have to write the default record
  // back after the caller's copy is gone.
  reference.getValueAsync(
      [reference, inbox = std::move(inbox), log = std::move(log)](const platform::cloud::ReadResult& result) {
        if (!result.completed()) {
          // Cancelled only when the client closes; a failure is tried again by the controller.
          if (result.status == platform::cloud::TaskStatus::Failed) {
            inbox->failed.store(true, std::memory_order_release);
          }
          return;
        }
        if (!result.rawJson || *result.rawJson == "null") {
          inbox->record = PlayerData();
          inbox->created = true;
          writePlayerRecord(reference, inbox->record);
        } else {
          PlayerData::ReadResult read = PlayerData::readJson(*result.rawJson);
          if (read.status != PlayerData::ReadStatus::Clean) {
            inbox->problem = read.status == PlayerData::ReadStatus::Unreadable
                                 ? "player record " + read.problem + "; every field left at its default"
                                 : "player record mended: " + read.problem;
            if (log) {
              log(inbox->problem);
            }
          }
          inbox->record = std::move(read.record);
          inbox->created = false;
        }
        // Last, so the main thread that sees it also sees everything stored above.
        inbox->start.store(true, std::memory_order_release);
      });
}

void writePlayerRecord(const platform::cloud::DatabaseReference& reference, const PlayerData& record) {
  reference.setRawJsonValueAsync(record.toJson());
}

}  // namespace game
