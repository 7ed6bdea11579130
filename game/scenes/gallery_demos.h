#pragma once
// The gallery's two demo buttons for the popup framework and the toasts.
namespace engine {
class Scene;
class Button;
}  // namespace engine
struct GalleryScene;

struct GalleryDemos {
    engine::Button* popupsButton = nullptr;  // opens a sample popup, and another above it
    engine::Button* toastsButton = nullptr;  // asks for several toasts at once
};

/// The gallery with the demo buttons in its extra row.
GalleryDemos BuildGalleryWithDemos(engine::Scene& scene);
