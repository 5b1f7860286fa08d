#pragma once
// The page's functions our C++ calls (web/candyworks-lib.js), and small wrappers that own what
// they hand back. Strings returned by the page are allocated with malloc and freed here.

#include <optional>
#include <string>
#include <vector>

extern "C" {
void candyworks_fetch(int id, const char* method, const char* url, const char* body, const char* token,
                      int timeoutMs);
void candyworks_fetch_abort_all();
char* candyworks_origin();
char* candyworks_storage_get(const char* key);
int candyworks_storage_set(const char* key, const char* value);
char* candyworks_storage_keys(const char* prefix);
void candyworks_files_restore(const char* dir, const char* prefix);
int candyworks_files_save(const char* dir, const char* prefix);
void candyworks_watch_page();
void candyworks_page_ready();
// How many cloud requests are still to end (writes waiting to retry included), for the page's
// offline notice.
void candyworks_cloud_backlog(int pending);
}

namespace web {

// The page's origin: the service that served the game, and the one the game talks to.
std::string pageOrigin();

// The page's storage: the value under `key`, if any.
std::optional<std::string> storageGet(const std::string& key);
// False when the browser refused it (over the quota).
bool storageSet(const std::string& key, const std::string& value);
// Every key that starts with `prefix`, without it.
std::vector<std::string> storageKeys(const std::string& prefix);

}  // namespace web
