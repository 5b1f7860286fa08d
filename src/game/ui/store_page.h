#pragma once
// The app's page in the store, opened by the rate actions of the menu and the game scene. The
// package id is deployment data: a compiled-in default that an operator may override from the
// environment (CANDYWORKS_STORE_PACKAGE_ID).

#include <functional>
#include <string>
#include <string_view>

namespace game {

inline constexpr std::string_view kDefaultStorePackageId = "com.candyworks.game";
inline constexpr std::string_view kStorePageAddressPrefix = "market://details?id=";

// Whether `id` can stand in a store address: dot-separated segments of letters, digits and
// underscores, each starting with a letter. Anything else (spaces, '&', '/', a second '?') would
// change what the address asks the store for, so such ids are refused.
bool validStorePackageId(std::string_view id);

// The default, or the variable's value when it is set and valid.
std::string storePackageIdFromEnvironment();
std::string storePackageIdFromEnvironment(const std::function<const char*(const char*)>& getenv);

// "market://details?id=" followed by the package id.
std::string storePageAddress(std::string_view packageId);

}  // namespace game
