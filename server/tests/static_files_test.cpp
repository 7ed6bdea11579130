// The web build's files beside the API: types, precompressed twins, caching, isolation,
// and paths that try to leave the folder.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "server/core/sqlite_store.h"
#include "server/http/http_service.h"
#include "server/http/static_files.h"
#include "support.h"

namespace ftserver::testing {
namespace {

namespace fs = std::filesystem;

// The parent folder is made first because an ofstream creates files but no directories. The stream
// is a temporary, so the file is flushed and closed by the end of the statement and can be read at
// once.
void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A folder laid out like build-web, and a secret beside it that no path may reach.
struct WebDir {
    // The base must stay declared before dir: members are initialised in declaration order, and
    // dir is built from it.
    fs::path base = ScratchDir("static-files");
    fs::path dir = base / "web";
    WebDir() {
        Write(dir / "index.html", "<!doctype html>page");
        Write(dir / "fruittank.js", "js");
        Write(dir / "fruittank.wasm", "\0asm-plain");
        // The twins hold their own short texts instead of compressed data, so a test can tell from
        // the body alone which file was picked. The wasm has both twins, the data file only a gzip
        // one, and the scripts none.
        Write(dir / "fruittank.wasm.gz", "gz-twin");
        Write(dir / "fruittank.wasm.br", "br-twin");
        Write(dir / "fruittank.data", "assets");
        Write(dir / "fruittank.data.gz", "assets-gz");
        Write(dir / "app.0123abcd.js", "hashed");
        Write(dir / "sub" / "style.css", "css");
        Write(dir / ".env", "SECRET=1");
        Write(base / "secret.txt", "outside");
        // The link's name lies inside the folder while its target lies outside, so checking the
        // request path for dots is not enough to catch it; the link has to be resolved or refused.
        fs::create_symlink(base / "secret.txt", dir / "link.txt");
    }
};

// A failed open marks the test as failed with the error text and hands back null. EXPECT is used
// because gtest's ASSERT macros return without a value, which a function returning a pointer does
// not allow.
std::unique_ptr<StaticFiles> OpenOrDie(const fs::path& dir, bool isolate = true) {
    std::string error;
    auto files = StaticFiles::Open(dir, isolate, error);
    EXPECT_TRUE(files) << error;
    return files;
}

// One table drives Serve directly, without a socket. Rows with a body check status, type and
// content; rows with a null body expect an empty optional, which leaves the request to the API.
TEST(StaticFiles, ServesFilesWithTheTypesBrowsersInsistOnAndNothingOutsideTheFolder) {
    WebDir web;
    auto files = OpenOrDie(web.dir);
    struct Case {
        const char* method;
        const char* path;
        const char* body;  // null: not served (the API answers)
        const char* type;
    };
    // The refused rows each fail for a different reason: a wrong method, an absent file, a
    // directory, climbing out (sub/../../ goes down one and up two), a link, a dot file,
    // backslashes, no leading slash, an API route. Doubled slashes are still served. The HEAD row
    // expects the full body from Serve, although a HEAD response carries none on the wire.
    const Case cases[] = {
        {"GET", "/", "<!doctype html>page", "text/html; charset=utf-8"},
        {"GET", "/index.html", "<!doctype html>page", "text/html; charset=utf-8"},
        {"GET", "/fruittank.js", "js", "text/javascript; charset=utf-8"},
        {"GET", "/fruittank.wasm", "\0asm-plain", "application/wasm"},
        {"GET", "/fruittank.data", "assets", "application/octet-stream"},
        {"GET", "//sub//style.css", "css", "text/css; charset=utf-8"},
        {"HEAD", "/fruittank.js", "js", "text/javascript; charset=utf-8"},
        {"POST", "/index.html", nullptr, nullptr},
        {"GET", "/missing.js", nullptr, nullptr},
        {"GET", "/sub", nullptr, nullptr},
        {"GET", "/../secret.txt", nullptr, nullptr},
        {"GET", "/sub/../../secret.txt", nullptr, nullptr},
        {"GET", "/link.txt", nullptr, nullptr},
        {"GET", "/.env", nullptr, nullptr},
        {"GET", "/sub\\..\\index.html", nullptr, nullptr},
        {"GET", "relative.js", nullptr, nullptr},
        {"GET", "/v1/boards", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        // The four fields are method, path, the Accept-Encoding value and the ETag the client
        // already holds. Empty strings stand for headers that were not sent.
        auto a = files->Serve({c.method, c.path, "", ""});
        if (!c.body) {
            EXPECT_FALSE(a.has_value());
            continue;
        }
        // ASSERT leaves the test here, since the lines below dereference the optional.
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(a->status, 200);
        EXPECT_EQ(a->body, std::string(c.body));
        EXPECT_EQ(a->contentType(), c.type);
        // No encoding was offered, so even the files with twins must come back unencoded; header()
        // gives null for a header that is not set.
        EXPECT_EQ(a->header("Content-Encoding"), nullptr);
    }
    // A NUL inside the path is refused, not cut short at it.
    EXPECT_FALSE(files->Serve({"GET", std::string("/index.html\0.x", 13), "", ""}).has_value());
}

TEST(StaticFiles, PrecompressedTwinIsSentOnlyToClientsThatTakeIt) {
    WebDir web;
    auto files = OpenOrDie(web.dir);
    struct Case {
        const char* path;
        const char* acceptEncoding;
        const char* body;
        const char* encoding;  // null: identity
    };
    // With both codings accepted, br wins even when listed last. Names match without regard to
    // case, and q=0 counts as a refusal: "br;q=0, gzip" therefore yields the gzip twin, and
    // "gzip;q=0" the plain file.
    const Case cases[] = {
        {"/fruittank.wasm", "", "\0asm-plain", nullptr},
        {"/fruittank.wasm", "gzip", "gz-twin", "gzip"},
        {"/fruittank.wasm", "gzip, deflate, br", "br-twin", "br"},
        {"/fruittank.wasm", "BR;q=0.5", "br-twin", "br"},
        {"/fruittank.wasm", "br;q=0, gzip", "gz-twin", "gzip"},
        {"/fruittank.wasm", "gzip;q=0", "\0asm-plain", nullptr},
        {"/fruittank.wasm", "identity", "\0asm-plain", nullptr},
        {"/fruittank.data", "br, gzip", "assets-gz", "gzip"},  // no br twin: the gzip one
        {"/fruittank.js", "br, gzip", "js", nullptr},           // no twin at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " [" + c.acceptEncoding + "]");
        auto a = files->Serve({"GET", c.path, c.acceptEncoding, ""});
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(a->body, std::string(c.body));
        const std::string* enc = a->header("Content-Encoding");
        if (c.encoding) {
            ASSERT_NE(enc, nullptr);
            EXPECT_EQ(*enc, c.encoding);
        } else {
            EXPECT_EQ(enc, nullptr);
        }
        EXPECT_EQ(a->contentType(), StaticFiles::MimeType(c.path)) << "the type is the file's, not the twin's";
        // Vary is expected on unencoded answers too, and for the script without twins. Without it
        // a shared cache could hand a stored variant to a client that asked for another coding.
        ASSERT_NE(a->header("Vary"), nullptr);
    }
}

// Each path is asked for twice, the second time with the ETag from the first answer, which must
// give 304 and no body. That holds for the hashed name as well as for the no-cache ones.
TEST(StaticFiles, HashedNamesAreKeptAYearOthersRevalidateByETag) {
    WebDir web;
    auto files = OpenOrDie(web.dir);
    // The long max-age is 365 * 24 * 3600 = 31536000 seconds. It suits only names that change with
    // their content; index.html and fruittank.js keep their names across builds and so must be
    // revalidated.
    for (const auto& [path, cache] : {std::pair<const char*, const char*>{"/app.0123abcd.js", "public, max-age=31536000, immutable"},
                                      {"/index.html", "no-cache"},
                                      {"/fruittank.js", "no-cache"}}) {
        SCOPED_TRACE(path);
        auto a = files->Serve({"GET", path, "", ""});
        ASSERT_TRUE(a.has_value());
        ASSERT_NE(a->header("Cache-Control"), nullptr);
        EXPECT_EQ(*a->header("Cache-Control"), cache);
        ASSERT_NE(a->header("ETag"), nullptr);
        auto again = files->Serve({"GET", path, "", *a->header("ETag")});
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->status, 304);
        EXPECT_TRUE(again->body.empty());
    }
    // The gzip twin has its own tag: a cache keyed on one never answers for the other.
    auto plain = files->Serve({"GET", "/fruittank.wasm", "", ""});
    auto gz = files->Serve({"GET", "/fruittank.wasm", "gzip", ""});
    EXPECT_NE(*plain->header("ETag"), *gz->header("ETag"));
    // The gzip tag sent with a plain request must bring the full answer, not a 304 that would
    // confirm the wrong bytes.
    EXPECT_EQ(files->Serve({"GET", "/fruittank.wasm", "", *gz->header("ETag")})->status, 200);

    // A hash is a dot-separated part of at least eight hex digits after a name: ten digits pass,
    // seven are too few, a z is not hex, and "0123abcd.js" has no name before the digits.
    for (const auto& [name, hashed] : {std::pair<const char*, bool>{"app.0123abcd.js", true}, {"a.deadbeef00.wasm", true},
                                       {"app.0123abc.js", false}, {"app.0123abcz.js", false},
                                       {"fruittank.wasm", false}, {"0123abcd.js", false}}) {
        EXPECT_EQ(StaticFiles::IsHashedName(name), hashed) << name;
    }
}

TEST(StaticFiles, IsolationHeadersOnlyWhenAskedAndAFolderWithoutAPageIsRefused) {
    WebDir web;
    for (bool isolate : {true, false}) {
        // The StaticFiles object dies at the end of this statement while the answer is used below,
        // so an answer must not borrow memory from the object that made it.
        auto a = OpenOrDie(web.dir, isolate)->Serve({"GET", "/", "", ""});
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(a->header("Cross-Origin-Opener-Policy") != nullptr, isolate);
        EXPECT_EQ(a->header("Cross-Origin-Embedder-Policy") != nullptr, isolate);
        if (isolate) {
            EXPECT_EQ(*a->header("Cross-Origin-Embedder-Policy"), "require-corp");
        }
    }
    std::string error;
    // Two different refusals: the first folder is absent, the second exists but holds only a
    // stylesheet. The messages must tell them apart.
    EXPECT_EQ(StaticFiles::Open(web.base / "nowhere", true, error), nullptr);
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
    EXPECT_EQ(StaticFiles::Open(web.dir / "sub", true, error), nullptr);
    EXPECT_NE(error.find("index.html"), std::string::npos) << error;
}

TEST(StaticFiles, TheServerAnswersPageAndApiOnOneOrigin) {
    WebDir web;
    // The files, clock, store and service are declared before the HttpService that uses them, so
    // they are destroyed after it.
    auto files = OpenOrDie(web.dir);
    ManualClock clock{1798761600000};
    SqliteStore store{ScratchDir("static-files-store")};
    LeaderboardService service{store, clock};
    HttpService http(service, TestHttpConfig());
    // The service gets a bare pointer and the unique_ptr here keeps ownership. It is set before
    // Start, so the first request already finds the files.
    http.SetWebFiles(files.get());
    std::string error;
    ASSERT_TRUE(http.Start(error)) << error;
    // The test config asks for port 0, so the real port can be read only after Start has
    // succeeded.
    httplib::Client client("127.0.0.1", http.port());
    client.set_read_timeout(5, 0);
    client.set_decompress(false);  // the twins here are stand-ins, not real gzip

    auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<!doctype html>page");
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->get_header_value("Cross-Origin-Opener-Policy"), "same-origin");

    auto wasm = client.Get("/fruittank.wasm", {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(wasm);
    EXPECT_EQ(wasm->get_header_value("Content-Type"), "application/wasm");
    EXPECT_EQ(wasm->get_header_value("Content-Encoding"), "gzip");

    auto head = client.Head("/fruittank.js");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    // The length is that of the two-byte body "js", which a HEAD response announces without
    // sending.
    EXPECT_EQ(head->get_header_value("Content-Length"), "2");

    // The API is untouched: its routes, its JSON 404 for paths that are neither.
    auto signIn = client.Post("/v1/auth/anonymous", "", "application/json");
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIn->status, 201) << "a new player";
    EXPECT_TRUE(nlohmann::json::parse(signIn->body).contains("sessionToken"));
    auto health = client.Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    // Serve declines these paths, so they fall through to the API's 404. The body is also searched
    // for "outside", the text of secret.txt, in case its content leaks under an error status.
    for (const char* path : {"/missing.js", "/../secret.txt", "/link.txt"}) {
        auto r = client.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 404) << path;
        EXPECT_EQ(r->body.find("outside"), std::string::npos) << path;
    }
    http.Stop();
}

}  // namespace
}  // namespace ftserver::testing
