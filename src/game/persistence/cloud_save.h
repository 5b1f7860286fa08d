#pragma once
// Moving the player's record between the cloud and the game scene's controller.
//
// The record lives at "users" / uid. The read completes on the cloud client's worker thread, so
// its completion does nothing there but raise the inbox's `arrived` and post the answer onto the
// controller's EventQueue. The posted task, on the main thread at the start of the next frame,
// reads and normalises the record into the RecordInbox the controller shares and raises its
// `start` (or `failed`); a task that throws is logged by the queue. Because the completion holds
// the queue and the inbox (not the controller), leaving the scene while a read is still under way
// is harmless: the controller closes its queue on the way out and the task is dropped.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "game/event_queue.h"
#include "game/persistence/player_data.h"
#include "platform/cloud/database_reference.h"

namespace platform::cloud {
class Database;
}

namespace game {

struct RecordInbox {
  // Written on the main thread by the task the completion posts, just before `start` is raised.
  PlayerData record;
  bool created = false;  // no record was stored: `record` holds the defaults, just written back
  // What the normaliser mended in the stored record, one line; empty when it was clean. The
  // main thread logs it (the engine's log is not for the worker).
  std::string problem;
  // The record has arrived and the next frame must apply it: `arrived` is raised by the completion
  // on the worker before it posts its task, `start` by that task on the main thread once the
  // record is in the fields above. Both are cleared when the record is applied.
  std::atomic<bool> arrived{false};
  std::atomic<bool> start{false};
  // The read failed (the cloud out of reach, or the service refused it): the controller tries
  // again. Nothing else is stored with it.
  std::atomic<bool> failed{false};
};

// Whether `uid` can name a record: not empty, and a single path level (no '/', no control
// characters, not "." or ".."), so an identifier can never address another player's record.
bool usableUserId(std::string_view uid);

// "users" / uid.
platform::cloud::DatabaseReference playerRecordReference(const platform::cloud::Database& database,
                                                         const std::string& uid);

// Starts the whole-value read of the record. On completion (worker thread):
// The completion posts the answer onto `events`; the task it posts fills the inbox:
//   failed: the inbox's `failed` is raised (the controller tries again); cancelled: nothing;
//   nothing stored: the inbox gets the default record, which is written back at once;
//   a record: the inbox gets it, normalised into the ranges `tuning` gives the game (what was
//   mended goes to the inbox's `problem`, and to `log` when one is given).
// Then, in both successful cases, `start` is raised.
void requestPlayerRecord(const platform::cloud::DatabaseReference& reference,
                         std::shared_ptr<RecordInbox> inbox, std::shared_ptr<EventQueue> events,
                         const EconomyTuning& tuning = {}, LogSink log = {});

// Replaces the stored record with `record`'s JSON text. Returns at once; a failed write is the
// cloud client's to retry, and the next save writes the whole record again anyway.
void writePlayerRecord(const platform::cloud::DatabaseReference& reference, const PlayerData& record);

}  // namespace game
