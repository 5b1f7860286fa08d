#include "platform/cloud/connection.h"

#include <optional>
#include <utility>

#include "platform/cloud/http_transport.h"
#include "platform/cloud/outbox.h"
#include "platform/cloud/private_file.h"
#include "platform/cloud/request_queue.h"

namespace platform::cloud {

std::unique_ptr<Connection> Connection::open(const ConnectionSettings& settings, std::string* error) {
  std::optional<ServiceUrl> url = ServiceUrl::parse(settings.serviceUrl, error);
  if (!url) {
    return nullptr;
  }
  return std::unique_ptr<Connection>(new Connection(std::move(*url), settings));
}

Connection::Connection(ServiceUrl url, const ConnectionSettings& settings)
    : url_(std::move(url)), outboxFile_(settings.outboxFile) {
  HttpTransportSettings transport;
  transport.connectTimeout = settings.connectTimeout;
  transport.readTimeout = settings.readTimeout;
  transport.writeTimeout = settings.writeTimeout;
  transport.caCertFile = settings.caCertFile;
  queue_ = RequestQueue::start(std::make_unique<HttpTransport>(url_, transport), settings.retry);
  replayOutbox();
}

void Connection::replayOutbox() {
  if (outboxFile_.empty()) {
    return;
  }
  std::vector<UnsentWrite> writes = readOutbox(outboxFile_, &outboxProblem_);
  if (writes.empty()) {
    return;
  }
  // The file goes once every kept write has ended: landed, refused, or replaced by a newer
  // write of this run. Removing it earlier would lose them to a crash; keeping it longer would
  // send them again next time, after newer ones.
  auto left = std::make_shared<std::size_t>(writes.size());
  for (UnsentWrite& write : writes) {
    queue_->submit(write.lane, RequestKind::Write, std::move(write.call),
                   [left, file = outboxFile_](const RequestEnd&) {
                     if (--*left == 0) {
                       std::string ignored;
                       removePrivateFile(file, &ignored);
                     }
                   });
  }
}

Connection::Connection(std::unique_ptr<Transport> transport, RetrySettings retry, ServiceUrl url)
    : url_(std::move(url)), queue_(RequestQueue::start(std::move(transport), retry)) {}

Connection::~Connection() {
  queue_->close();
  if (!outboxFile_.empty()) {
    std::string ignored;  // nothing is left to tell at this point; the writes are lost as before
    writeOutbox(outboxFile_, queue_->takeUnsentWrites(), &ignored);
  }
}

void Connection::setOffline(bool offline) {
  queue_->setOffline(offline);
}
bool Connection::offline() const {
  return queue_->offline();
}
std::size_t Connection::pendingCount() const {
  return queue_->pendingCount();
}
bool Connection::waitIdle(std::chrono::milliseconds timeout) const {
  return queue_->waitIdle(timeout);
}
bool Connection::flush(std::chrono::milliseconds timeout) {
  return queue_->flush(timeout);
}
void Connection::pump() {
  queue_->pump();
}
bool Connection::keepPendingWrites(std::string* error) {
  if (outboxFile_.empty()) {
    return true;
  }
  return writeOutbox(outboxFile_, queue_->pendingWrites(), error);
}

}  // namespace platform::cloud
