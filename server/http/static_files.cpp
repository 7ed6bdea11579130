/*
 * Answers GET and HEAD requests with files from one folder, adding the headers for caching,
 * compression and isolation. Open resolves the folder once; Serve then checks the path's text,
 * resolves it on disk, prefers a compressed twin, and returns either 304 or the whole file. An
 * empty result means the request names nothing servable here and leaves the answer to the caller.
 * A file that was found but cannot be read is a 500 instead.
 */
#include "server/http/static_files.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>

namespace ftserver {

namespace fs = std::filesystem;

namespace {

// Larger files are not the web build's; refusing them keeps one request's memory bounded.
constexpr uintmax_t kMaxFileBytes = 64ull << 20;

// The token has to be passed in lower case, because only the header's side is lowered. The first
// item with that name decides.
bool HasToken(const std::string& header, const std::string& token) {
    // "gzip, deflate, br;q=0.9": a token counts unless its q is 0.
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find(',', start);
        if (end == std::string::npos) end = header.size();
        std::string item = header.substr(start, end - start);
        start = end + 1;
        // With the spaces gone, "gzip ; q=0" reads as "gzip;q=0", so the comparisons below need no
        // variants.
        item.erase(std::remove_if(item.begin(), item.end(), [](unsigned char c) { return std::isspace(c); }), item.end());
        std::transform(item.begin(), item.end(), item.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        const size_t semi = item.find(';');
        const std::string name = item.substr(0, semi);
        if (name != token) continue;
        if (semi != std::string::npos) {
            const std::string q = item.substr(semi + 1);
            if (q == "q=0" || q == "q=0.0" || q == "q=0.00" || q == "q=0.000") return false;
        }
        return true;
    }
    return false;
}

bool ReadFile(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A regular file of at most kMaxFileBytes under the root (symlinks resolved), or none.
std::optional<fs::path> Inside(const fs::path& root, const fs::path& candidate) {
    std::error_code ec;
    // Resolves links and fails for a missing file. The root must be canonical as well, which Open
    // sees to, or the comparison below would not line up.
    const fs::path real = fs::canonical(candidate, ec);
    if (ec) return std::nullopt;
    // Compares whole path components, not characters: with the root /srv/web, the file /srv/web2/a
    // is outside although its text begins the same. Reaching the root's end means every component
    // matched.
    const auto [r, c] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (r != root.end()) return std::nullopt;
    if (!fs::is_regular_file(real, ec) || ec) return std::nullopt;
    const uintmax_t size = fs::file_size(real, ec);
    if (ec || size > kMaxFileBytes) return std::nullopt;
    return real;
}

}  // namespace

std::string StaticAnswer::contentType() const {
    const std::string* t = header("Content-Type");
    return t ? *t : std::string();
}

const std::string* StaticAnswer::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (k == name) return &v;
    return nullptr;
}

// Keeps the resolved folder, since Inside compares against it. index.html is required up front
// because "/" is served from it.
std::unique_ptr<StaticFiles> StaticFiles::Open(const fs::path& dir, bool isolate, std::string& error) {
    std::error_code ec;
    const fs::path root = fs::canonical(dir, ec);
    if (ec || !fs::is_directory(root, ec)) {
        error = "web folder " + dir.string() + " does not exist";
        return nullptr;
    }
    if (!fs::is_regular_file(root / "index.html", ec)) {
        error = "web folder " + dir.string() + " has no index.html (make web builds it)";
        return nullptr;
    }
    return std::unique_ptr<StaticFiles>(new StaticFiles(root, isolate));
}

// Goes by the extension in any letter case. An unlisted one becomes a plain download type, and as
// Serve also sends nosniff, browsers will not guess better; a new kind of file needs a row here.
std::string StaticFiles::MimeType(const fs::path& file) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".wasm", "application/wasm"},
        {".css", "text/css; charset=utf-8"}, {".json", "application/json"},
        {".png", "image/png"}, {".svg", "image/svg+xml"}, {".ico", "image/x-icon"},
        {".wav", "audio/wav"}, {".ttf", "font/ttf"}, {".txt", "text/plain; charset=utf-8"},
        {".webmanifest", "application/manifest+json"},
    };
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& [e, type] : kTypes)
        if (ext == e) return type;
    return "application/octet-stream";
}

// True for "app.3f9a12bc.js", whose middle part is 8 hex digits, and false for "app.min.js". Serve
// lets such files be cached for a year, so their content must never change under the same name.
bool StaticFiles::IsHashedName(const std::string& filename) {
    // name.<8 or more hex digits>.ext
    const size_t last = filename.rfind('.');
    // Ruling out position 0 keeps `last - 1` below from wrapping around.
    if (last == std::string::npos || last == 0) return false;
    const size_t prev = filename.rfind('.', last - 1);
    if (prev == std::string::npos) return false;
    const std::string hash = filename.substr(prev + 1, last - prev - 1);
    return hash.size() >= 8 && std::all_of(hash.begin(), hash.end(), [](unsigned char c) { return std::isxdigit(c); });
}

std::optional<StaticAnswer> StaticFiles::Serve(const StaticRequest& request) const {
    if (request.method != "GET" && request.method != "HEAD") return std::nullopt;
    const std::string& path = request.path;
    // A backslash separates folders on Windows and would slip past the split on '/', and a NUL
    // would cut the name short in system calls.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos || path.find('\\') != std::string::npos)
        return std::nullopt;
    // Every segment must be a plain name: no "..", no hidden files (.git, .env).
    fs::path rel;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string seg = path.substr(start, end - start);
        start = end + 1;
        // Doubled and trailing slashes are ignored, so "/a//b/" means a/b and "/" leaves nothing,
        // which becomes index.html.
        if (seg.empty()) continue;
        if (seg[0] == '.') return std::nullopt;
        rel /= seg;
    }
    if (rel.empty()) rel = "index.html";
    // The text checks cannot see symbolic links, so the resolved location is checked here.
    const std::optional<fs::path> file = Inside(_root, _root / rel);
    if (!file) return std::nullopt;

    StaticAnswer a;
    const std::string name = file->filename().string();
    a.headers.emplace_back("Content-Type", MimeType(*file));

    // A precompressed twin beside the file, when the client takes it.
    fs::path chosen = *file;
    // The order is the server's preference: br wins when the client takes both, whatever their q
    // values. A missing twin falls through to the next, and then to the plain file. Twins pass the
    // same Inside check.
    for (const auto& [token, suffix] : {std::pair<const char*, const char*>{"br", ".br"}, {"gzip", ".gz"}}) {
        if (!HasToken(request.acceptEncoding, token)) continue;
        if (auto twin = Inside(_root, fs::path(file->string() + suffix))) {
            chosen = *twin;
            a.headers.emplace_back("Content-Encoding", token);
            break;
        }
    }
    // Sent for the plain file too, or a shared cache could give one client's encoding to another
    // that cannot read it.
    a.headers.emplace_back("Vary", "Accept-Encoding");

    std::error_code ec;
    const auto mtime = fs::last_write_time(chosen, ec).time_since_epoch().count();
    const uintmax_t size = fs::file_size(chosen, ec);
    // Made from size and modification time, without reading the file. The twin's suffix sets
    // encodings apart: 1200 bytes with time count 77 gives "1200-77-br" for the br twin.
    const std::string etag = "\"" + std::to_string(size) + "-" + std::to_string(mtime) +
                             (chosen != *file ? "-" + chosen.extension().string().substr(1) : "") + "\"";
    a.headers.emplace_back("ETag", etag);
    // A hashed name may be kept for 31536000 seconds, 365 days. With "no-cache" other files are
    // still stored, but checked against the ETag before each use.
    a.headers.emplace_back("Cache-Control", IsHashedName(name) ? "public, max-age=31536000, immutable" : "no-cache");
    // The first two headers together make a page cross-origin isolated, which browsers demand
    // before they allow SharedArrayBuffer.
    if (_isolate) {
        a.headers.emplace_back("Cross-Origin-Opener-Policy", "same-origin");
        a.headers.emplace_back("Cross-Origin-Embedder-Policy", "require-corp");
        a.headers.emplace_back("Cross-Origin-Resource-Policy", "same-origin");
    }
    a.headers.emplace_back("X-Content-Type-Options", "nosniff");

    // A substring search also finds the tag in a list or behind the weak prefix W/. The quotes are
    // part of the tag, so a piece of a longer one does not match. The headers set so far go out
    // with the 304.
    if (!request.ifNoneMatch.empty() && request.ifNoneMatch.find(etag) != std::string::npos) {
        a.status = 304;
        return a;
    }
    // HEAD reads it too: the HTTP layer sends its length and drops the bytes.
    if (!ReadFile(chosen, a.body)) {
        // Starts from a fresh answer so that the ETag, encoding and cache headers prepared for the
        // file do not travel with the error text.
        StaticAnswer failed;
        failed.status = 500;
        failed.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        failed.body = "cannot read " + name + "\n";
        return failed;
    }
    return a;
}

}  // namespace ftserver
