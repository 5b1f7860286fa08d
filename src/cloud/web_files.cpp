/*
 * Answers GET and HEAD requests with files from one folder. serve() has resolve() turn the URL
 * path into a real file under root_, picks a compressed sibling if the client takes one, and
 * builds the ETag and headers from what it chose. Only when If-None-Match does not end the request
 * as 304 does contents() supply the bytes. Requests share cache_, guarded by cacheMutex_;
 * loadMutex_ is taken before it and admits one miss at a time. A file that cannot be resolved,
 * measured or read becomes a plain 404.
 */
#include "cloud/web_files.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace cloud {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIndex = "index.html";
// 31536000 seconds is 365 days, during which a browser need not ask again, so this may go only to
// names that change with their content.
constexpr const char* kForever = "public, max-age=31536000, immutable";
constexpr const char* kRevalidate = "no-cache";
// The page keeps the player's token: its scripts and everything it reaches come from this origin
// alone (WebAssembly compiled from bytes needs 'wasm-unsafe-eval'), and nothing may frame it.
constexpr const char* kContentPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; connect-src 'self'; img-src 'self'; "
    "style-src 'self'; worker-src 'self'; manifest-src 'self'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
  // char can hold.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// A dot-separated part of the name that is 8 or more hex digits: our builds put a hash of the
// content there, so the name changes whenever the content does.
bool hasContentHash(std::string_view name) {
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t end = name.find('.', start);
    if (end == std::string_view::npos) {
      end = name.size();
    }
    const std::string_view part = name.substr(start, end - start);
    // The first and last parts never count: "app.3f2a9c41.js" passes on its middle part, while
    // "deadbeef.js" and "app.deadbeef" do not.
    if (start > 0 && end < name.size() && part.size() >= 8 &&
        std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isxdigit(c) != 0; })) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// Compares whole path components, so /srv/web2 is not inside /srv/web. The test is purely lexical:
// both paths must already be canonical, or a ".." or a symlink would defeat it.
bool inside(const fs::path& file, const fs::path& root) {
  auto f = file.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++f) {
    if (r->empty()) {
      continue;  // a trailing separator on the root
    }
    if (f == file.end() || *f != *r) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> readWhole(const fs::path& file) {
  // Binary mode keeps the byte count equal to the file size, which contents() compares.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return std::nullopt;
  }
  return text;
}

// Any error counts as a change, so the copy of a deleted file is dropped as well.
bool sameFile(const fs::path& file, std::uintmax_t size, fs::file_time_type written) {
  std::error_code ec;
  const auto nowSize = fs::file_size(file, ec);
  if (ec) {
    return false;
  }
  const auto nowWritten = fs::last_write_time(file, ec);
  return !ec && nowSize == size && nowWritten == written;
}

HttpResponse plain(int status, std::string text) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(text);
  response.contentType = "text/plain; charset=utf-8";
  response.headers = {{"Cache-Control", kRevalidate}};
  return response;
}

}  // namespace

std::unique_ptr<WebFiles> WebFiles::open(const fs::path& root, std::string* error) {
  std::error_code ec;
  // resolve() compares canonical paths with this root component by component, so a root kept with
  // a symlink in it would make every file look outside.
  const fs::path canonical = fs::canonical(root, ec);
  if (ec || !fs::is_directory(canonical, ec)) {
    if (error) {
      *error = "the web folder " + root.string() + " is not a folder that can be read";
    }
    return nullptr;
  }
  return std::unique_ptr<WebFiles>(new WebFiles(canonical));
}

std::string WebFiles::contentTypeFor(std::string_view fileName) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".map", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
      {".ttf", "font/ttf"},
      {".woff2", "font/woff2"},
  };
  const std::string name = lower(fileName);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    // Only the text from the last dot counts, in lower case: "App.3f2a9c41.WASM" is looked up as
    // ".wasm".
    const std::string_view ext = std::string_view(name).substr(dot);
    for (const auto& [known, type] : kTypes) {
      if (ext == known) {
        return type;
      }
    }
  }
  return "application/octet-stream";
}

std::vector<std::string> WebFiles::acceptedEncodings(std::string_view header) {
  bool br = false, gzip = false, any = false;
  // Refusals are kept apart so that "*" cannot bring back a coding the client ruled out:
  // "gzip;q=0, *" yields only br.
  bool brRefused = false, gzipRefused = false;
  while (!header.empty()) {
    std::size_t comma = header.find(',');
    std::string_view item = trim(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    double q = 1.0;
    if (const std::size_t semi = item.find(';'); semi != std::string_view::npos) {
      std::string_view param = trim(item.substr(semi + 1));
      item = trim(item.substr(0, semi));
      if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
        // q is 0 to 1 with at most three decimals; anything else counts as acceptable.
        const std::string_view value = param.substr(2);
        // Only zero or not zero matters here: "0", "0." and "0.000" give 0.0, while "0.5" holds a
        // 5 and gives 1.0. The weights do not affect the order of the result.
        q = (value == "0" || value.rfind("0.", 0) == 0) &&
                    value.find_first_not_of("0.", 0) == std::string_view::npos
                ? 0.0
                : 1.0;
      }
    }
    const std::string name = lower(item);
    const bool takes = q > 0.0;
    if (name == "br") {
      (takes ? br : brRefused) = true;
    }
    if (name == "gzip" || name == "x-gzip") {
      (takes ? gzip : gzipRefused) = true;
    }
    if (name == "*" && takes) {
      any = true;
    }
  }
  std::vector<std::string> out;
  if ((br || any) && !brRefused) {
    out.push_back("br");
  }
  if ((gzip || any) && !gzipRefused) {
    out.push_back("gzip");
  }
  return out;
}

std::shared_ptr<const std::string> WebFiles::contents(const fs::path& file, std::uintmax_t size,
                                                      fs::file_time_type written) const {
  const std::string key = file.string();
  // The lock covers only the lookup. The caller gets its own reference, so the bytes outlive a
  // later removal from the cache.
  const auto cached = [&]() -> std::shared_ptr<const std::string> {
    std::lock_guard lock(cacheMutex_);
    const auto found = cache_.find(key);
    if (found != cache_.end() && found->second.size == size && found->second.written == written) {
      return found->second.bytes;
    }
    return nullptr;
  };
  if (auto bytes = cached()) {
    return bytes;
  }
  // Misses queue here, then look again, since the one ahead may have loaded the same file.
  std::lock_guard load(loadMutex_);
  if (auto bytes = cached()) {
    return bytes;  // read by the request ahead of this one
  }
  std::optional<std::string> text = readWhole(file);
  if (!text) {
    return nullptr;
  }
  auto bytes = std::make_shared<const std::string>(std::move(*text));
  if (bytes->size() != size) {
    return bytes;  // changed while it was read: sent once as read, kept for no one
  }
  // Copies of files a new build has replaced or removed go now, so the cache holds no more than
  // the folder does. The files are looked at outside the lock, which hits wait on.
  std::vector<std::pair<std::string, Cached>> entries;
  {
    std::lock_guard lock(cacheMutex_);
    entries.assign(cache_.begin(), cache_.end());
  }
  std::vector<std::string> gone;
  for (const auto& [path, entry] : entries) {
    if (path != key && !sameFile(path, entry.size, entry.written)) {
      gone.push_back(path);
    }
  }
  // These copies hold references too; letting go of them allows the erase below to free a body no
  // answer is still sending.
  entries.clear();
  // Entries change only under loadMutex_, still held here, so the paths in `gone` still name the
  // entries that were examined.
  std::lock_guard lock(cacheMutex_);
  for (const std::string& path : gone) {
    cache_.erase(path);
  }
  cache_[key] = Cached{size, written, bytes};
  return bytes;
}

std::optional<fs::path> WebFiles::resolve(std::string_view path) const {
  if (path.empty() || path.front() != '/') {
    return std::nullopt;
  }
  fs::path file = root_;
  std::size_t start = 1;
  // For "/" the single part is empty, so the loop leaves root_ itself and the folder branch below
  // picks its index.html. Empty parts are skipped, so "/a//b.js" means a/b.js.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) {
      continue;
    }
    // Hidden names, the parent, the folder itself, and bytes no file name of ours holds.
    if (part.front() == '.' || part.find('\\') != std::string_view::npos ||
        part.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    file /= std::string(part);
  }
  std::error_code ec;
  // Canonicalising follows symlinks and fails for a missing file, so the check must come after it,
  // on the real location.
  fs::path real = fs::canonical(file, ec);
  if (ec || !inside(real, root_)) {
    return std::nullopt;
  }
  if (fs::is_directory(real, ec)) {
    // The index may itself be a symlink, so it is resolved and checked again.
    real = fs::canonical(real / kIndex, ec);
    if (ec || !inside(real, root_)) {
      return std::nullopt;
    }
  }
  if (!fs::is_regular_file(real, ec)) {
    return std::nullopt;
  }
  return real;
}

HttpResponse WebFiles::serve(const HttpRequest& request) const {
  if (request.method != "GET" && request.method != "HEAD") {
    HttpResponse response = plain(405, "method not allowed\n");
    response.headers.emplace_back("Allow", "GET, HEAD");
    return response;
  }
  const std::optional<fs::path> file = resolve(request.path);
  if (!file) {
    return plain(404, "not found\n");
  }

  // Type and caching follow the uncompressed file's name; a ".br" name would give
  // application/octet-stream.
  const std::string name = file->filename().string();
  fs::path chosen = *file;
  std::string encoding;
  bool hasVariants = false;
  for (const char* candidate : {"br", "gzip"}) {
    const fs::path variant = file->string() + (std::string_view(candidate) == "br" ? ".br" : ".gz");
    std::error_code ec;
    // A compressed copy can be a symlink too, so it passes the same checks as the file itself.
    const fs::path real = fs::canonical(variant, ec);
    if (ec || !inside(real, root_) || !fs::is_regular_file(real, ec)) {
      continue;
    }
    // Set even if the client does not take this copy: the uncompressed answer needs Vary as well,
    // or a shared cache could hand one client's form to another.
    hasVariants = true;
    // An encoding is already chosen, and br is tried first, so gzip does not replace it.
    if (!encoding.empty()) {
      continue;
    }
    const std::vector<std::string> accepted = acceptedEncodings(request.header("Accept-Encoding"));
    if (std::find(accepted.begin(), accepted.end(), candidate) != accepted.end()) {
      chosen = real;
      encoding = candidate;
    }
  }

  std::error_code sizeError, timeError;
  // Measured on the chosen file, so each encoding gets its own tag: 1024 bytes sent as brotli give
  // "400-STAMP-br", with size and stamp in hex.
  const auto size = fs::file_size(chosen, sizeError);
  const auto written = fs::last_write_time(chosen, timeError);
  if (sizeError || timeError) {
    return plain(404, "not found\n");
  }
  const auto stamp = static_cast<unsigned long long>(written.time_since_epoch().count());
  char tag[80];
  const int tagLength =
      std::snprintf(tag, sizeof tag, "\"%llx-%llx%s%s\"", static_cast<unsigned long long>(size), stamp,
                    encoding.empty() ? "" : "-", encoding.c_str());
  // A negative result from snprintf would turn into a huge length when cast, hence the floor of 0.
  const std::string etag(tag, static_cast<std::size_t>(std::max(tagLength, 0)));

  HttpResponse response;
  response.contentType = contentTypeFor(name);
  response.headers.emplace_back("Cache-Control", hasContentHash(name) ? kForever : kRevalidate);
  response.headers.emplace_back("ETag", etag);
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Content-Security-Policy", kContentPolicy);
  response.headers.emplace_back("Referrer-Policy", "no-referrer");
  if (!encoding.empty()) {
    response.headers.emplace_back("Content-Encoding", encoding);
  }
  if (hasVariants) {
    response.headers.emplace_back("Vary", "Accept-Encoding");
  }

  // If-None-Match: a list of tags, or "*".
  for (std::string_view rest = request.header("If-None-Match"); !rest.empty();) {
    const std::size_t comma = rest.find(',');
    std::string_view candidate = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (candidate.rfind("W/", 0) == 0) {
      candidate.remove_prefix(2);
    }
    // The headers are already in place, so the 304 carries the ETag, caching rule and Vary, and no
    // file is read for it.
    if (candidate == etag || candidate == "*") {
      response.status = 304;
      return response;
    }
  }
  // Passes the size and time the ETag was made from, so a cached copy is used only if it was
  // stored under those same values.
  response.sharedBody = contents(chosen, size, written);
  if (!response.sharedBody) {
    // A fresh response replaces the one built above, so the 404 does not carry the file's ETag or
    // a year of caching.
    return plain(404, "not found\n");
  }
  return response;
}

}  // namespace cloud
