/*
 * Fetches the service's tuning with a single GET through the connection's request queue and turns
 * however the request ended into one TuningFetchResult for the caller.
 */
#include "platform/cloud/tuning_feed.h"

#include <utility>

#include "platform/cloud/connection.h"
#include "platform/cloud/request_queue.h"

namespace platform::cloud {

TuningFeed::TuningFeed(Connection& connection) : connection_(connection) {}

void TuningFeed::fetchAsync(std::function<void(const TuningFetchResult&)> done) const {
  HttpCall call;
  call.method = "GET";
  call.target = connection_.url_.pathPrefix + "/v1/tuning";
  // The completion captures only `done`, not the feed, so it does not touch this object when the
  // answer comes in.
  connection_.queue_->submit("tuning", RequestKind::Once, std::move(call),
                             [done = std::move(done)](const RequestEnd& end) {
                               TuningFetchResult result;
                               if (end.cancelled) {
                                 result.status = TaskStatus::Cancelled;
                               } else if (end.reply.answered() && end.reply.status == 200) {
                                 result.status = TaskStatus::Completed;
                                 result.body = end.reply.body;
                               } else {
                                 // Status keeps its default, Failed, so a 404 and a broken
                                 // connection both end here and only the message is filled in.
                                 result.message = "tuning: " + end.reply.detail;
                               }
                               if (done) {
                                 done(result);
                               }
                             });
}

}  // namespace platform::cloud
