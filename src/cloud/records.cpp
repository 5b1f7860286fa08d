#include "cloud/records.h"

#include <nlohmann/json.hpp>

namespace cloud {

bool Records::isJsonObject(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // accept() checks the whole text without building it in memory; the first character tells
  // an object from the other kinds of JSON value.
  return first != std::string_view::npos && text[first] == '{' && nlohmann::json::accept(text);
}

RecordResult Records::read(const std::string& uid, std::optional<std::string>* json,
                           std::string* storeError) {
  const StoreStatus status = store_.readRecord(pathOf(uid), json);
  if (!status.ok()) {
    *storeError = status.message;
    return RecordResult::unavailable;
  }
  return RecordResult::ok;
}

RecordResult Records::write(const std::string& uid, const std::string& body, std::int64_t now,
                            std::string* storeError) {
  if (!isJsonObject(body)) {
    return RecordResult::notAnObject;
  }
  const StoreStatus status = store_.writeRecord(pathOf(uid), body, now);
  if (!status.ok()) {
    *storeError = status.message;
    return RecordResult::unavailable;
  }
  return RecordResult::ok;
}

}  // namespace cloud
