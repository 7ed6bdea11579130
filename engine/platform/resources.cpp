/*
 * Finds asset files under an ordered list of root folders and hands out loaded assets, raw text
 * and objects built from templates. Load in the header goes through LoadErased, which asks the
 * cache, then the set of known misses, and only then the loader registered for the type. Loaders
 * and templates must be registered before they are asked for. All of it lives in one ResourceState
 * per application, reached through State().
 */
#include "engine/platform/resources.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "engine/core/application.h"
#include "engine/core/log.h"

#ifndef FT_SOURCE_DIR
#define FT_SOURCE_DIR "."
#endif
#ifndef FT_DATA_DIR
#define FT_DATA_DIR "/usr/local/share/fruittank"
#endif

namespace engine {
namespace {
// Reads Linux's link to the running program. On failure the path is empty, and DefaultRoots then
// leaves out the installed-copy folder.
std::filesystem::path ThisProgram() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

struct ResourceState {
    std::vector<std::filesystem::path> roots = Resources::DefaultRoots(ThisProgram(), FT_SOURCE_DIR, FT_DATA_DIR);
    // Loaders and assets are stored as void pointers. The type in the key is what makes the cast
    // back in Load valid, so an asset must stay under the type its loader was registered for.
    std::map<std::type_index, std::function<std::shared_ptr<void>(const std::string&)>> loaders;
    // Keyed by type as well as path, so one path can be loaded as two different types.
    std::map<std::pair<std::type_index, std::string>, std::shared_ptr<void>> cache;
    // Paths already found missing: logged once, not looked for on every load.
    std::set<std::pair<std::type_index, std::string>> missing;
    std::map<std::string, Resources::PrefabBuilder> prefabs;
};
// Roots, loaders, loaded assets and prefabs are the application's own.
ResourceState& State() { return StateOfCurrentApplication<ResourceState>(); }
}  // namespace

void Resources::SetRoots(std::vector<std::filesystem::path> roots) {
    State().roots = std::move(roots);
    State().cache.clear();
}

const std::vector<std::filesystem::path>& Resources::Roots() { return State().roots; }

std::vector<std::filesystem::path> Resources::DefaultRoots(const std::filesystem::path& exe,
                                                           const std::filesystem::path& sourceDir,
                                                           const std::filesystem::path& dataDir) {
    std::vector<std::filesystem::path> candidates;
    // Two steps up from the program: /opt/game/bin/run gives /opt/game/share/fruittank/assets.
    if (!exe.empty()) candidates.push_back(exe.parent_path().parent_path() / "share" / "fruittank" / "assets");
    candidates.push_back(sourceDir / "assets");
    candidates.push_back(dataDir / "assets");
    std::vector<std::filesystem::path> roots;
    for (auto& c : candidates) {
        std::error_code ec;
        if (!std::filesystem::is_directory(c, ec)) continue;
        // Candidates are compared in canonical form, so a folder reached by two routes, such as
        // through a symlink, is listed once.
        std::filesystem::path canonical = std::filesystem::weakly_canonical(c, ec);
        if (ec) canonical = c;
        if (std::find(roots.begin(), roots.end(), canonical) == roots.end()) roots.push_back(canonical);
    }
    if (roots.empty()) roots.push_back(sourceDir / "assets");
    return roots;
}

std::optional<std::filesystem::path> Resources::Resolve(const std::string& path,
                                                         const std::vector<std::string>& extensions) {
    // Resource paths are relative and never climb out of a root.
    if (path.empty() || path.front() == '/' || path.find("..") != std::string::npos) return std::nullopt;
    // Roots are the outer loop: a .txt in the first root beats a .json in the second. Extension
    // order decides only within one root.
    for (const auto& root : State().roots)
        for (const auto& ext : extensions) {
            std::filesystem::path candidate = root / (path + ext);
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
        }
    return std::nullopt;
}

// A second loader for a type replaces the first; assets already cached stay as they were loaded.
void Resources::SetLoader(std::type_index type, ErasedLoader loader) { State().loaders[type] = std::move(loader); }

bool Resources::HasLoaderErased(std::type_index type) { return State().loaders.count(type) > 0; }

std::shared_ptr<void> Resources::LoadErased(std::type_index type, const std::string& path) {
    ResourceState& s = State();
    auto key = std::make_pair(type, path);
    if (auto it = s.cache.find(key); it != s.cache.end()) return it->second;
    if (s.missing.count(key)) return nullptr;
    auto loader = s.loaders.find(type);
    if (loader == s.loaders.end()) {
        // This case is not recorded as missing, so the same path works once a loader is
        // registered.
        Log::Error("RESOURCES: no loader for the type asked for %s", path.c_str());
        return nullptr;
    }
    std::shared_ptr<void> asset = loader->second(path);
    if (!asset) {
        Log::Warn("RESOURCES: %s not found", path.c_str());
        // From here on the path gives null without a log line or a disk access, even if the file
        // appears, until ClearCache.
        s.missing.insert(std::move(key));
        return nullptr;
    }
    s.cache[key] = asset;
    return asset;
}

// Forgets the misses too, so files added since are found. Assets that callers still hold stay
// alive through their shared pointers.
void Resources::ClearCache() {
    State().cache.clear();
    State().missing.clear();
}

// Not cached: each call reads the disk again. An empty file gives an empty string, while a missing
// or unreadable one gives no value.
std::optional<std::string> Resources::LoadText(const std::string& path) {
    auto file = Resolve(path, {".json", ".txt"});
    if (!file) return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Registering a path again replaces its builder.
void Resources::RegisterPrefab(const std::string& path, PrefabBuilder builder) {
    State().prefabs[path] = std::move(builder);
}

bool Resources::HasPrefab(const std::string& path) { return State().prefabs.count(path) > 0; }

GameObject* Resources::Instantiate(const std::string& path, Transform* parent) {
    auto it = State().prefabs.find(path);
    if (it == State().prefabs.end()) {
        Log::Error("RESOURCES: no template %s", path.c_str());
        return nullptr;
    }
    // The builder runs on every call, so nothing is shared through the cache here; a null from it
    // is passed on without a log line.
    return it->second(parent);
}

}  // namespace engine
