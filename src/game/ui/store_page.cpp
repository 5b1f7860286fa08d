/*
 * Builds the store address from a package id, which comes from the environment if it passes a
 * one-pass syntax check and from the default otherwise.
 */
#include "game/ui/store_page.h"

#include <cstdlib>

namespace game {

namespace {

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool validStorePackageId(std::string_view id) {
  if (id.empty() || id.size() > 255) {
    return false;
  }
  // True while the next character must open a segment: "a.b" ends with it false and passes, "a."
  // ends with it true and fails, and "a.1b" fails at the digit.
  bool segmentStart = true;
  for (const char c : id) {
    if (c == '.') {
      if (segmentStart) {
        return false;  // empty segment: leading dot or ".."
      }
      segmentStart = true;
      continue;
    }
    if (segmentStart ? !isLetter(c) : !(isLetter(c) || isDigit(c) || c == '_')) {
      return false;
    }
    segmentStart = false;
  }
  return !segmentStart;  // no trailing dot
}

std::string storePackageIdFromEnvironment() {
  return storePackageIdFromEnvironment([](const char* name) { return std::getenv(name); });
}

std::string storePackageIdFromEnvironment(const std::function<const char*(const char*)>& getenv) {
  const char* value = getenv("CANDYWORKS_STORE_PACKAGE_ID");
  // The null test must come first, since a string_view cannot be built from a null pointer.
  if (value != nullptr && validStorePackageId(value)) {
    return value;
  }
  return std::string(kDefaultStorePackageId);
}

std::string storePageAddress(std::string_view packageId) {
  return std::string(kStorePageAddressPrefix) + std::string(packageId);
}

}  // namespace game
