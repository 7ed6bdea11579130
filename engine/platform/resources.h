#pragma once
// Assets by resource path without extension ("Sprites/Default/Fruits/1"), looked up
// under the asset roots. Each asset type registers a loader; loaded assets are cached
// by path. A missing path gives null (and one log line), never an exception.
// Templates ("prefabs") are builder functions registered under a path.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace engine {

class GameObject;
class Transform;

class Resources {
public:
    /// The folders searched, first match wins. Defaults to DefaultRoots() of this program.
    static void SetRoots(std::vector<std::filesystem::path> roots);
    static const std::vector<std::filesystem::path>& Roots();

    /// The asset folders that exist, in this order: <exe>/../share/fruittank/assets (an
    /// installed copy, wherever its prefix was moved), <sourceDir>/assets (the in-tree
    /// run), <dataDir>/assets (the configured install prefix). None there: the source
    /// tree's, so a missing asset names the place it was looked for.
    static std::vector<std::filesystem::path> DefaultRoots(const std::filesystem::path& exe,
                                                           const std::filesystem::path& sourceDir,
                                                           const std::filesystem::path& dataDir);

    /// The first existing file "<root>/<path><ext>" over roots and extensions.
    static std::optional<std::filesystem::path> Resolve(const std::string& path,
                                                         const std::vector<std::string>& extensions);

    template <class T>
    using Loader = std::function<std::shared_ptr<T>(const std::string& path)>;

    template <class T>
    static void RegisterLoader(Loader<T> loader) {
        SetLoader(typeid(T), [loader](const std::string& p) -> std::shared_ptr<void> { return loader(p); });
    }
    template <class T>
    static bool HasLoader() {
        return HasLoaderErased(typeid(T));
    }
    template <class T>
    static std::shared_ptr<T> Load(const std::string& path) {
        return std::static_pointer_cast<T>(LoadErased(typeid(T), path));
    }
    /// Drops every cached asset (tests, theme changes that free memory).
    static void ClearCache();

    /// Raw text of "<path>.json" or "<path>.txt".
    static std::optional<std::string> LoadText(const std::string& path);

    using PrefabBuilder = std::function<GameObject*(Transform* parent)>;
    static void RegisterPrefab(const std::string& path, PrefabBuilder builder);
    static bool HasPrefab(const std::string& path);
    /// Builds the template under parent (the active scene's root when null); null and a
    /// log line for an unknown path.
    static GameObject* Instantiate(const std::string& path, Transform* parent = nullptr);

private:
    using ErasedLoader = std::function<std::shared_ptr<void>(const std::string&)>;
    static void SetLoader(std::type_index type, ErasedLoader loader);
    static bool HasLoaderErased(std::type_index type);
    static std::shared_ptr<void> LoadErased(std::type_index type, const std::string& path);
};

}  // namespace engine
