#include "cloud/records.h"

#include <nlohmann/json.hpp>

namespace cloud {

bool Records::isJsonObject(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // The parser takes a NUL byte for the end of its input, so "{}\0anything" would pass as "{}"
  // and be stored with its tail. JSON never holds a raw NUL (inside a string it must be written
  // \u0000), so any NUL makes the text invalid, wherever it is.
  if (first == std::string_view::npos || text[first] != '{' || text.find('\0') != std::string_view::npos) {
    return false;
  }
  // accept() checks the whole text (UTF-8 included, nothing after the object) without building
  // it in memory; the first character tells an object from the other kinds of JSON value.
  return nlohmann::json::accept(text);
}

void Records::readAsync(std::string_view uid, ReadDone done) {
  store_.readRecordAsync(
      pathOf(uid), [done = std::move(done)](const StoreStatus& status, std::optional<std::string> json) {
        if (!status.ok()) {
          done(RecordResult::unavailable, std::nullopt, status.message);
        } else {
          done(RecordResult::ok, std::move(json), {});
        }
      });
}

void Records::writeAsync(std::string_view uid, const std::string& body, std::int64_t now, WriteDone done) {
  if (!isJsonObject(body)) {
    done(RecordResult::notAnObject, {});
    return;
  }
  if (history_ == nullptr) {
    store_.writeRecordAsync(pathOf(uid), body, now, [done = std::move(done)](const StoreStatus& status) {
      done(status.ok() ? RecordResult::ok : RecordResult::unavailable, status.message);
    });
    return;
  }
  std::string path = pathOf(uid);
  store_.writeRecordAsync(
      path, body, now,
      [done = std::move(done), history = history_, path, body, now](const StoreStatus& status) {
        if (status.ok()) {
          history->noteWrite(path, body, now);
        }
        done(status.ok() ? RecordResult::ok : RecordResult::unavailable, status.message);
      });
}

}  // namespace cloud
