#pragma once
// The web build's files, served beside the API on the same origin (so the page speaks to
// the server that served it). Knows nothing of the HTTP library: a request's few facts
// in, status, headers and body out. GET and HEAD only; a path that leaves the folder,
// or names a hidden file, is not found.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ftserver {

struct StaticRequest {
    std::string method;          // "GET" or "HEAD"; anything else is not ours
    std::string path;            // decoded, without the query
    std::string acceptEncoding;  // the Accept-Encoding header
    std::string ifNoneMatch;     // the If-None-Match header
};

struct StaticAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
    std::string body;                                          // empty for 304
    std::string contentType() const;
    const std::string* header(const std::string& name) const;
};

class StaticFiles {
public:
    /// The folder must hold index.html. Threads in the page need cross-origin isolation
    /// (COOP/COEP), which `isolate` adds to every answer.
    static std::unique_ptr<StaticFiles> Open(const std::filesystem::path& dir, bool isolate, std::string& error);

    /// The answer for a file of the folder ("/" is index.html), or nullopt when the request
    /// is not for one (the API then answers it).
    std::optional<StaticAnswer> Serve(const StaticRequest& request) const;

    /// "text/javascript" for "app.js": the types a browser insists on (application/wasm
    /// for streaming compilation), octet-stream for the rest.
    static std::string MimeType(const std::filesystem::path& file);
    /// Names carrying a content hash ("fruittank.3f9a1c2b.wasm") never change, so caches may keep them a year.
    static bool IsHashedName(const std::string& filename);

private:
    StaticFiles(std::filesystem::path root, bool isolate) : _root(std::move(root)), _isolate(isolate) {}
    std::filesystem::path _root;  // canonical
    bool _isolate;
};

}  // namespace ftserver
