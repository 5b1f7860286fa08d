#pragma once
// What real players did, from the records the service keeps (the current ones and their hourly
// snapshots) and the published tunings: per variant of an experiment, the measures the balance
// simulator reports, in the columns of its CSVs where they mean the same, so that
// `candyworks-balance --compare-with DIR` can draw the simulated beside the real.
//
// A player is every record under users/ with at least one snapshot in the span, put in the
// variant the game puts them in (game::variantFor over the uid). Their clock starts at their
// first snapshot in the span (the first save the service kept: for a new player, their first
// session). Each snapshot and the current record is one row at the moment it was written, so
// levels are seen at most an hour late, and a level's unlock time is that of the first row that
// shows it: an upper bound, within the hour. Sessions come from `lastOnline` (the game writes it
// at every save): a save more than 30 minutes after the one seen before it starts a session, so
// sessions closer together than that, or than the snapshot interval, count as one: sessions per
// day is a lower bound. A player's days run from their first session to the report (on the
// game's clock), so days they stayed away count.

#include <cstdint>
#include <string>
#include <vector>

#include "cloud/store.h"

namespace app {

struct HistoryReportInput {
  std::vector<cloud::RecordSnapshot> records;    // current records (taken = last write)
  std::vector<cloud::RecordSnapshot> snapshots;  // every snapshot in the span
  std::string tuningJson;                        // the document whose variants split the players
  std::int64_t tuningVersion = 0;                // 0: the built-in values, no experiment
  std::int64_t tuningPublished = 0;              // players seen before it are left out
  std::int64_t since = 0;                        // the span's start, Unix seconds
  std::int64_t until = 0;                        // and its end (now)
};

// Writes into `out` (created when missing), each file whole or not at all:
//   real.csv           config, player, uid, day, session, hours, coin, candy, gem, level, energy
//                      (one row per kept moment; config is the variant)
//   real-unlocks.csv   config, player, uid, level, hours, played_hours (empty: not known)
//   real-sessions.csv  config, player, uid, days, sessions, sessions_per_day
//   real.json          the span, the tuning, per variant its players and medians
//   variants/NAME.json a balance settings file with that variant's name and tuning
// Returns an empty string, or what went wrong.
std::string writeHistoryReport(const HistoryReportInput& input, const std::string& out,
                               std::string* summaryLine);

}  // namespace app
