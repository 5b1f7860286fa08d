// The web game's files beside the API: which path gets which file (and which gets none), the
// precompressed copies, content types and caching. The last test runs them through the service.

#include "cloud/web_files.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>

#include "cloud/service.h"
#include "service_process.h"

namespace cloud::testing {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string header(const HttpResponse& response, const std::string& name) {
  if (name == "Content-Type") {
    return response.contentType;
  }
  for (const auto& [key, value] : response.headers) {
    if (key == name) {
      return value;
    }
  }
  return "";
}

// A served folder SITE inside a temporary folder that also holds a secret outside it:
//   SITE/index.html  SITE/candyworks.0123456789ab.wasm (+ .br, .gz)  SITE/play/index.html
//   SITE/empty/  SITE/.stamp  SITE/escape -> ../secret.txt  SITE/outside -> ..  SITE/inner -> play
class WebFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site = fs::path(dir.path()) / "site";
    write(fs::path(dir.path()) / "secret.txt", "secret");
    write(site / "index.html", "<!doctype html>page");
    write(site / "candyworks.0123456789ab.wasm", "plain wasm");
    write(site / "candyworks.0123456789ab.wasm.br", "brotli wasm");
    write(site / "candyworks.0123456789ab.wasm.gz", "gzip wasm");
    write(site / "loader.js", "js");
    write(site / "play" / "index.html", "play page");
    fs::create_directories(site / "empty");
    write(site / ".stamp", "hidden");
    fs::create_symlink("../secret.txt", site / "escape");
    fs::create_symlink("..", site / "outside");
    fs::create_symlink("play", site / "inner");
    std::string error;
    files = WebFiles::open(site, &error);
    ASSERT_NE(files, nullptr) << error;
  }

  HttpResponse get(std::string_view path, std::string_view acceptEncoding = {}, std::string_view etag = {},
                   std::string_view method = "GET") {
    const HttpHeader headers[] = {{"accept-encoding", acceptEncoding}, {"If-None-Match", etag}};
    HttpRequest request;
    request.method = method;
    request.path = path;
    request.headers = headers;
    return files->serve(request);
  }

  TempDir dir;
  fs::path site;
  std::unique_ptr<WebFiles> files;
};

struct PathCase {
  const char* path;
  int status;
  const char* body;  // when 200
};

TEST_F(WebFilesTest, ServesFilesUnderTheFolderAndNothingElse) {
  const PathCase cases[] = {
      {"/", 200, "<!doctype html>page"},
      {"/index.html", 200, "<!doctype html>page"},
      {"/play", 200, "play page"},  // a folder answers with its index.html
      {"/play/", 200, "play page"},
      {"//play//index.html", 200, "play page"},
      {"/inner/index.html", 200, "play page"},  // a symlink that stays inside is fine
      {"/loader.js", 200, "js"},
      {"/missing.js", 404, nullptr},
      {"/empty", 404, nullptr},  // no listing of a folder without index.html
      {"/../secret.txt", 404, nullptr},
      {"/play/../../secret.txt", 404, nullptr},
      {"/play/../index.html", 404, nullptr},  // no parent steps at all, even harmless ones
      {"/./index.html", 404, nullptr},
      {"/.stamp", 404, nullptr},
      {"/escape", 404, nullptr},  // a symlink pointing out of the folder
      {"/outside/secret.txt", 404, nullptr},
      {"/play\\..\\..\\secret.txt", 404, nullptr},
      {"relative", 404, nullptr},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    const HttpResponse response = get(c.path);
    EXPECT_EQ(response.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(response.bodyText(), c.body);
    } else {
      EXPECT_EQ(response.bodyText().find("secret"), std::string::npos);
    }
  }
  // A NUL byte inside the path (the table above cannot carry one through a C string).
  EXPECT_EQ(get(std::string_view("/index.html\0x", 13)).status, 404);
}

TEST_F(WebFilesTest, PicksThePrecompressedCopyTheBrowserAccepts) {
  struct Case {
    const char* acceptEncoding;
    const char* body;
    const char* encoding;
  };
  const Case cases[] = {
      {"", "plain wasm", ""},
      {"gzip, deflate, br", "brotli wasm", "br"},
      {"gzip", "gzip wasm", "gzip"},
      {"br;q=0, gzip;q=0.5", "gzip wasm", "gzip"},
      {"gzip;q=0, br;q=0.0", "plain wasm", ""},
      {"*", "brotli wasm", "br"},
      {"*, br;q=0", "gzip wasm", "gzip"},
      {"identity", "plain wasm", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.acceptEncoding);
    const HttpResponse response = get("/candyworks.0123456789ab.wasm", c.acceptEncoding);
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.bodyText(), c.body);
    EXPECT_EQ(header(response, "Content-Encoding"), c.encoding);
    EXPECT_EQ(header(response, "Content-Type"), "application/wasm");
    EXPECT_EQ(header(response, "Vary"), "Accept-Encoding");  // caches must key on it either way
  }
  EXPECT_EQ(header(get("/loader.js", "br"), "Vary"), "");  // nothing to choose from
}

TEST_F(WebFilesTest, CachesHashedNamesForGoodAndRevalidatesThePage) {
  EXPECT_EQ(header(get("/candyworks.0123456789ab.wasm"), "Cache-Control"),
            "public, max-age=31536000, immutable");
  EXPECT_EQ(header(get("/"), "Cache-Control"), "no-cache");
  EXPECT_EQ(header(get("/loader.js"), "Cache-Control"), "no-cache");
  EXPECT_EQ(header(get("/"), "Content-Type"), "text/html; charset=utf-8");

  const HttpResponse first = get("/", "br");
  const std::string etag = header(first, "ETag");
  ASSERT_FALSE(etag.empty());
  const HttpResponse again = get("/", "br", "\"other\", " + etag);
  EXPECT_EQ(again.status, 304);
  EXPECT_TRUE(again.bodyText().empty());
  // The tag names the encoding too: a gzip copy is not a 304 for a tag of the plain file.
  const std::string wasmTag = header(get("/candyworks.0123456789ab.wasm"), "ETag");
  EXPECT_EQ(get("/candyworks.0123456789ab.wasm", "gzip", wasmTag).status, 200);
}

TEST_F(WebFilesTest, AnswersShareOneCopyOfAFileUntilItChanges) {
  const HttpResponse first = get("/candyworks.0123456789ab.wasm", "br");
  const HttpResponse second = get("/candyworks.0123456789ab.wasm", "br");
  ASSERT_NE(first.sharedBody, nullptr);
  EXPECT_EQ(first.sharedBody, second.sharedBody) << "each download must not hold a copy of its own";
  EXPECT_EQ(*get("/candyworks.0123456789ab.wasm", "gzip").sharedBody, "gzip wasm");
  EXPECT_EQ(*get("/candyworks.0123456789ab.wasm").sharedBody, "plain wasm");

  // A file rewritten in place (the page, whose name stays) is read again; an answer still going
  // out keeps the copy it started with.
  const HttpResponse before = get("/");
  write(site / "index.html", "<!doctype html>the new page");
  const HttpResponse after = get("/");
  EXPECT_EQ(after.bodyText(), "<!doctype html>the new page");
  EXPECT_EQ(before.bodyText(), "<!doctype html>page");
  EXPECT_NE(header(before, "ETag"), header(after, "ETag"));
}

TEST_F(WebFilesTest, AnswersOnlyGetAndHead) {
  const HttpResponse head = get("/", "", "", "HEAD");  // the server leaves the body out
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(header(head, "Content-Type"), "text/html; charset=utf-8");
  const HttpResponse post = get("/", "", "", "POST");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(header(post, "Allow"), "GET, HEAD");
}

// The page holds the player's token: it and every file it loads carry the content policy that
// keeps scripts, requests and frames to this origin, and no referrer leaves it.
TEST_F(WebFilesTest, EveryFileCarriesTheContentPolicy) {
  for (const char* path : {"/", "/candyworks.0123456789ab.wasm", "/loader.js"}) {
    const HttpResponse response = get(path, "br");
    const std::string policy = header(response, "Content-Security-Policy");
    for (const char* part : {"script-src 'self' 'wasm-unsafe-eval';", "connect-src 'self';",
                             "object-src 'none';", "base-uri 'none';", "frame-ancestors 'none'"}) {
      EXPECT_NE(policy.find(part), std::string::npos) << path << " lacks " << part << " in " << policy;
    }
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << path;
    EXPECT_EQ(header(response, "Referrer-Policy"), "no-referrer") << path;
  }
}

TEST(WebFiles, NamesContentTypesAndRefusesAMissingFolder) {
  EXPECT_EQ(WebFiles::contentTypeFor("a.WASM"), "application/wasm");
  EXPECT_EQ(WebFiles::contentTypeFor("a.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(WebFiles::contentTypeFor("Makefile"), "application/octet-stream");
  std::string error;
  EXPECT_EQ(WebFiles::open("/nonexistent/folder", &error), nullptr);
  EXPECT_NE(error.find("/nonexistent/folder"), std::string::npos);
}

TEST(WebFilesService, ServesTheGameBesideTheApi) {
  TempDir dir;
  write(fs::path(dir.path()) / "site" / "index.html", "<!doctype html>page");
  write(fs::path(dir.path()) / "site" / "candyworks.0123456789ab.js", "var game;");
  write(fs::path(dir.path()) / "site" / "candyworks.0123456789ab.js.gz", "not really gzip");
  ServiceSettings s;
  s.listenPort = 0;
  s.database = "sqlite:" + dir.file("cloud.db");
  s.accessLog = "off";
  s.logEvents = false;
  s.webDir = dir.file("site");
  std::string error;
  auto service = Service::start(s, &error);
  ASSERT_NE(service, nullptr) << error;
  httplib::Client client("127.0.0.1", service->port());
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<!doctype html>page");
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-cache");
  // The API keeps its own paths and answers.
  auto health = client.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  auto signup = client.Post("/v1/accounts/anonymous");
  ASSERT_TRUE(signup);
  EXPECT_EQ(signup->status, 201);
  auto missing = client.Get("/nothing-here.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  auto escape = client.Get("/%2e%2e/cloud.db");  // decoded before it gets here, refused all the same
  ASSERT_TRUE(escape);
  EXPECT_EQ(escape->status, 404);
  // The precompressed copy goes out as it is, marked so.
  httplib::Headers gzip{{"Accept-Encoding", "gzip"}};
  client.set_decompress(false);
  auto script = client.Get("/candyworks.0123456789ab.js", gzip);
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->body, "not really gzip");
  EXPECT_EQ(script->get_header_value("Content-Encoding"), "gzip");
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");

  s.webDir = dir.file("no-such-folder");
  EXPECT_EQ(Service::start(s, &error), nullptr);
  EXPECT_NE(error.find("no-such-folder"), std::string::npos);
}

}  // namespace
}  // namespace cloud::testing
