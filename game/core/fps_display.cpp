#include "game/core/fps_display.h"

#include <cstdio>

#include "engine/render/draw.h"
#include "engine/ui/canvas.h"

std::string FPSDisplay::FormatText(float deltaTime) {
    char buf[48];
    // Smoothing starts from 0: show 0 fps rather than infinity until it has data.
    const float fps = deltaTime > 0 ? 1.f / deltaTime : 0.f;
    std::snprintf(buf, sizeof buf, "%.1f ms (%.0f fps)", static_cast<double>(deltaTime * 1000.f),
                  static_cast<double>(fps));
    return buf;
}

void FPSDisplay::Awake() {
    if (engine::Application* app = engine::Application::Current()) {
        if (!transform().parent()) app->scenes().DontDestroyOnLoad(&gameObject());
    }
}

void FPSDisplay::Update() { _deltaTime += (engine::Time::unscaledDeltaTime() - _deltaTime) * 0.1f; }

void FPSDisplay::LateUpdate() {
    engine::RichText* text = label.Get();
    if (!text) return;
    std::string now = FormatText(_deltaTime);
    if (now == _shown) return;
    _shown = std::move(now);
    text->SetText(_shown);
}

FPSDisplay* CreateFPSDisplay() {
    using namespace engine;
    Canvas* canvas = UI::CreateCanvas("FPSDisplay", Canvas::kScreenSpaceOverlay);
    canvas->SetSortingOrder(32000);  // above every other overlay
    GameObject& root = canvas->gameObject();
    root.SetActive(false);
    auto* fps = root.AddComponent<FPSDisplay>();

    // The rectangle of the classic overlay: x 50, y h - 2a from the top, w x a,
    // a = 2 % of the screen height; white, top left, font size h / 50.
    const float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    const float a = 2.f * h / 100.f;
    GameObject* go = UI::CreateRect("Label", &root.transform(), {w, a});
    auto* rt = go->GetComponent<RectTransform>();
    rt->SetAnchors({0, 1}, {0, 1});
    rt->SetPivot({0, 1});
    rt->SetAnchoredPosition({50, -(h - 2 * a)});
    auto* text = go->AddComponent<RichText>();
    text->fontSize = h / 50.f;
    text->alignment = TextAnchor::UpperLeft;
    text->enableWordWrapping = false;
    text->richText = false;
    text->raycastTarget = false;
    text->color = Color::White();
    fps->label = text;
    root.SetActive(true);
    return fps;
}
