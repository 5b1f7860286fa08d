#pragma once
// The built web game served beside the API (`candyworks-cloud --web DIR`), free of any HTTP
// library like http_api: the service hands it every request whose path is not the API's (the
// server's fallback) and sends back the answer it gets.
//
//   /                     DIR/index.html
//   /a/b.js               DIR/a/b.js; a folder answers with its index.html, never a listing
// A path that names no file under DIR is 404: no "..", no hidden names (".git", ".stamp"), no
// way out of DIR through a symlink (the file's real location must be inside DIR's). HEAD is
// answered as GET (the server sends no body); other methods are 405.
//
// Content types by extension, application/wasm included. When FILE.br or FILE.gz sits beside a
// file and the request's Accept-Encoding takes it, that is sent with Content-Encoding (brotli
// first); such files always carry `Vary: Accept-Encoding`. Caching: names with a content hash
// in them ("candyworks.3f2a9c41d07b.wasm") may be kept for a year; everything else, the page
// first, is revalidated on every use (no-cache, with an ETag for 304 answers). The build has no
// threads, so no cross-origin isolation headers are needed.
//
// The files are the build's, and a new build writes new names: each file (and each compressed
// copy) is read once into memory and shared by every answer that sends it, for as long as its
// size and modification time stay the same, so the memory does not grow with the number of
// downloads under way. A copy whose file has changed or gone is dropped when another is read.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cloud/http_message.h"

namespace cloud {

class WebFiles {
 public:
  // Serves the files under `root`, which must be a readable folder. nullptr and a one-line
  // reason in *error otherwise.
  static std::unique_ptr<WebFiles> open(const std::filesystem::path& root, std::string* error);

  // Reads the request's method, path, Accept-Encoding and If-None-Match; thread-safe. A file's
  // bytes come in `sharedBody`, the copy every answer sending that file shares.
  HttpResponse serve(const HttpRequest& request) const;

  // The Content-Type for a file name, by its extension.
  static std::string contentTypeFor(std::string_view fileName);
  // Which of "br", "gzip" the Accept-Encoding value takes (q > 0), best first.
  static std::vector<std::string> acceptedEncodings(std::string_view acceptEncoding);

  const std::filesystem::path& root() const { return root_; }

 private:
  explicit WebFiles(std::filesystem::path root) : root_(std::move(root)) {}
  // The file a request path names, resolved and checked to be inside root_; nothing otherwise.
  std::optional<std::filesystem::path> resolve(std::string_view path) const;

  // The file's bytes, read once for this size and modification time and shared from then on;
  // nullptr when it cannot be read.
  std::shared_ptr<const std::string> contents(const std::filesystem::path& file, std::uintmax_t size,
                                              std::filesystem::file_time_type written) const;

  struct Cached {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written;
    std::shared_ptr<const std::string> bytes;
  };

  std::filesystem::path root_;    // canonical
  mutable std::mutex loadMutex_;  // one file read at a time, so a burst of misses reads it once
  mutable std::mutex cacheMutex_;
  mutable std::unordered_map<std::string, Cached> cache_;  // by canonical path
};

}  // namespace cloud
