/*
 * Builds a complete demonstration scene in code: a physics tank with fruits, an animated cloud, a
 * particle burst and a page of UI cards and buttons. BuildGalleryScene runs the builders in order,
 * world first and canvas second, and collects the objects callers need in a GalleryScene. It then
 * wires them into one GalleryDemo component, whose handlers answer the buttons and whose Update
 * keeps the readout and row hint current. World art is placed in units and UI in reference pixels
 * from the top-left, with the constants at the top tying the two together. Loaders must be
 * registered before a builder loads its art.
 */
#include "game/scenes/gallery_scene.h"


#include <SDL2/SDL.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/audio/audio.h"
#include "engine/core/core.h"
#include "engine/physics/physics.h"
#include "engine/platform/resources.h"
#include "engine/render/render.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/ads/ads_manager.h"
#include "game/core/screen_fit.h"
#include "game/ui/shared_audio_manager.h"
#include "game/core/ui_build.h"

using namespace engine;

namespace {

// The gallery is a showcase of the engine, not a screen of the app: no banner over it.
class GalleryWithoutBanner : public Behaviour {
public:
    void Start() override { AdsManager::HideBanner(); }
};

// Screen plan, in reference pixels from the top-left (y down); the world camera sees
// 11.25 x 20 units, 96 pixels a unit, centred on the origin.
constexpr float kScreenW = 1080, kScreenH = 1920;
// 1920 / 20 gives 96 pixels a unit. This is the screen plan's scale; the art itself is drawn at
// 100 pixels a unit.
constexpr float kPixelsPerUnit = kScreenH / 20.f;
// WorldFruit puts fruits on this layer, and BuildGalleryScene names it if it has no name yet.
constexpr int kFruitLayer = 8;

// The tank: the glass art is 840 x 1040 with its inside at x 60..780, y 40..1000.
constexpr float kTankScale = 0.7f;
constexpr float kTankCentreY = 0.1f;  // world units; the base lands on the floor line
// The inside is 720 pixels wide in the art, so half is 3.6 units at 100 pixels a unit; scaled by
// 0.7 that is 2.52.
constexpr float kTankInsideHalfWidth = 3.6f * kTankScale;
// Half of the 960 pixel inside height is 4.8 units, or 3.36 when scaled, which puts the inner
// floor at 0.1 - 3.36 = -3.26.
constexpr float kTankInsideBottom = kTankCentreY - 4.8f * kTankScale;
constexpr float kTankInsideTop = kTankCentreY + 4.8f * kTankScale;
// Uses the full 1040 pixel art, glass base included: 0.1 - 3.64 = -3.54. The backdrop's floor line
// is derived from this, the physics floor from kTankInsideBottom.
constexpr float kTankBottom = kTankCentreY - 5.2f * kTankScale;

// Body diameters by level (world units); sprites are 1.25 times wider.
constexpr float kFruitDiameter[12] = {0, 0.55f, 0.75f, 0.95f, 1.15f, 1.4f, 1.65f, 1.9f, 2.2f, 2.5f, 2.8f, 3.2f};

const Color kBrown = Color::FromRGBA8(0x6b, 0x3d, 0x1e);
const Color kSoftBrown = Color::FromRGBA8(0xa8, 0x74, 0x45);

// Turns a y on the screen plan into a world y: 0 gives 10 at the top, 1920 gives -10 at the
// bottom, and 500 gives about 4.79.
float WorldY(float screenY) { return 10.f - screenY / kPixelsPerUnit; }

std::shared_ptr<Sprite> Load(const std::string& path) { return Resources::Load<Sprite>(path); }

/// A white anti-aliased ring on transparent, for the radial progress meter.
std::shared_ptr<Sprite> MakeRingSprite(int size, float thickness) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGBA32);
    // On failure the caller gets a null sprite and must be able to do without the ring.
    if (!surface) {
        Log::Error("GALLERY: cannot make the ring surface: %s", SDL_GetError());
        return nullptr;
    }
    // The two pixel margin leaves room for the soft outer edge inside the square. For size 256 and
    // thickness 30 the centre is 128, the outer radius 126 and the inner 96.
    const float c = size * 0.5f, outer = c - 2, inner = outer - thickness;
    SDL_LockSurface(surface);
    for (int y = 0; y < size; ++y) {
        // Rows are stepped by the surface's pitch, since SDL may pad them beyond size * 4 bytes.
        auto* row = reinterpret_cast<uint8_t*>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < size; ++x) {
            // Measured from the pixel's centre, hence the half, so the ring is symmetric.
            const float d = std::hypot(x + 0.5f - c, y + 0.5f - c);
            // Each factor is a ramp one pixel wide, one for the outer edge and one for the inner.
            // A pixel exactly on the outer radius gets 0.5, stored as alpha 128; well inside the
            // band both are 1.
            const float a = mathf::Clamp01(outer - d + 0.5f) * mathf::Clamp01(d - inner + 0.5f);
            // Colour stays white even where alpha is 0, so filtering at the edge brings in no dark
            // fringe and an image's tint sets the final colour.
            row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = 255;
            row[x * 4 + 3] = static_cast<uint8_t>(a * 255.f + 0.5f);
        }
    }
    SDL_UnlockSurface(surface);
    auto s = std::make_shared<Sprite>();
    s->texture = Texture::FromSurface(surface, "GalleryRing");
    s->rect = {0, 0, static_cast<float>(size), static_cast<float>(size)};
    s->name = "GalleryRing";
    return s;
}

// Loads folder/0 to folder/(count - 1) in order. Each result is added whatever Load returned, so a
// sprite's position in the list equals its file number, which the sprite numbers in the texts
// depend on.
std::shared_ptr<SpriteAsset> SheetOf(const std::string& folder, int count) {
    auto asset = std::make_shared<SpriteAsset>();
    for (int i = 0; i < count; ++i) asset->sprites.push_back(Load(folder + "/" + std::to_string(i)));
    return asset;
}

// --- UI helpers ------------------------------------------------------------------

using ui_build::AddImage;
using ui_build::AddText;
using ui_build::Sliced;

/// A rect placed by its centre, in pixels from the parent's top-left (y down).
GameObject* Box(const std::string& name, Transform* parent, float cx, float cy, float w, float h) {
    GameObject* go = UI::CreateRect(name, parent, {w, h});
    auto* rt = go->GetComponent<RectTransform>();
    // Anchoring to the parent's top-left corner and negating cy lets callers give y downwards: a
    // box at 540, 128 gets the anchored position 540, -128.
    rt->SetAnchors({0, 1}, {0, 1});
    rt->SetPivot({0.5f, 0.5f});
    rt->SetAnchoredPosition({cx, -cy});
    return go;
}

/// A rect filling its parent less an inset on every side.
GameObject* Fill(const std::string& name, Transform* parent, float inset = 0) {
    GameObject* go = UI::CreateRect(name, parent);
    auto* rt = go->GetComponent<RectTransform>();
    rt->Stretch();
    rt->SetOffsetMin({inset, inset});
    // The upper corner's offset is negative because it is measured from the parent's far corner; a
    // positive inset would push the rect outside.
    rt->SetOffsetMax({-inset, -inset});
    return go;
}

/// A cream card with the popup border (the game's panel art).
GameObject* Card(const std::string& name, Transform* parent, float cx, float cy, float w, float h) {
    GameObject* go = Box(name, parent, cx, cy, w, h);
    AddImage(go, Sliced("Sprites/UI/Panel", 48, 48, 48, 48));
    return go;
}

/// A fruit with its face, as UI (the strip and the preview card).
GameObject* UIFruit(const std::string& name, Transform* parent, const std::string& theme, int level, int face) {
    // The rect is created without a size, so callers set one themselves. The face stretches over
    // the fruit and follows whatever size is chosen.
    GameObject* go = UI::CreateRect(name, parent);
    // Level 3 with face 0 of the Default theme loads "Sprites/Default/Fruits/3" and
    // "Sprites/Default/Fruits/Emotion/3/0".
    const std::string base = "Sprites/" + theme + "/Fruits/";
    AddImage(go, Load(base + std::to_string(level)));
    AddImage(Fill("Face", &go->transform()), Load(base + "Emotion/" + std::to_string(level) + "/" + std::to_string(face)));
    return go;
}

struct ButtonStyle {
    const char* sprite;
    Color outline;
};

Button* PillButton(const std::string& name, Transform* parent, float cx, float cy, Vec2 size, const ButtonStyle& style,
                   const std::string& text, RichText** labelOut) {
    GameObject* go = Box(name, parent, cx, cy, size.x, size.y);
    AddImage(go, Sliced(style.sprite, 44, 0, 44, 0), Color::White(), true);
    Button* button = go->AddComponent<Button>();
    button->transition = Button::Transition::Scale;
    button->pressedScale = 0.9f;
    AddClickSound(button);
    GameObject* labelObj = Fill("Label", &go->transform());
    // The pill's face sits above its drop shadow: lift the text a little.
    labelObj->GetComponent<RectTransform>()->SetOffsetMin({16, 12});
    RichText* label = AddText(labelObj, text, 44, Color::White());
    label->outline = true;
    label->outlineColor = style.outline;
    label->outlineWidth = 3;
    // labelOut may be null, for buttons whose text does not change later.
    if (labelOut) *labelOut = label;
    return button;
}

// --- behaviours --------------------------------------------------------------------

/// The screen's glue: button handlers, the progress readout and the extra row hint.
class GalleryDemo final : public Behaviour {
public:
    // BuildGalleryScene fills in these references after adding the component. The code below tests
    // each one before use, so a missing object just makes its part do nothing.
    ObjectRef<RichText> counterLabel;
    ObjectRef<AudioSource> click;
    ObjectRef<ParticleSystem> burst;
    ObjectRef<Animator> cloud;
    ObjectRef<Image> ring;
    ObjectRef<RichText> ringLabel;
    ObjectRef<Transform> extraRow;
    ObjectRef<GameObject> extraHint;

    void OnCounter() {
        // The tap is counted even when there is no label left to show it.
        ++_taps;
        if (RichText* l = counterLabel.Get()) l->SetText("Taps: " + std::to_string(_taps));
    }
    void OnSound() {
        if (AudioSource* s = click.Get()) s->Play();
    }
    void OnBurst() {
        if (ParticleSystem* p = burst.Get()) p->Emit(40);
        // The state name must match the one CloudController adds; a tap on the cloud itself plays
        // the same state.
        if (Animator* a = cloud.Get()) a->Play("Drop");
    }

    void Update() override {
        if (Image* r = ring.Get(); r && ringLabel) {
            // Rounds to the nearest percent, so a fill of 0.996 already reads 100.
            const int percent = static_cast<int>(r->fillAmount * 100.f + 0.5f);
            // The text is set only when the whole number changes, not on each frame. Starting from
            // -1 makes the first update write it.
            if (percent != _shownPercent) {
                _shownPercent = percent;
                ringLabel->SetText(std::to_string(percent) + "%");
            }
        }
        // The hint marks the row only while nothing else is in it.
        if (Transform* row = extraRow.Get(); row && extraHint) {
            // The hint is itself a child of the row, so a count of 1 still means empty.
            const bool empty = row->childCount() <= 1;
            if (extraHint->activeSelf() != empty) extraHint->SetActive(empty);
        }
    }

private:
    int _taps = 0;
    int _shownPercent = -1;
};

/// Tapping the cloud squashes it, as when it lets a fruit go.
class CloudTap final : public Behaviour, public IPointerClickHandler {
public:
    void OnPointerClick(PointerEventData&) override {
        // Looks on its own object, so this component has to sit beside the cloud's Animator, where
        // BuildCloud puts it.
        if (Animator* a = GetComponent<Animator>()) a->Play("Drop");
    }
};

// --- world -------------------------------------------------------------------------

SpriteRenderer* AddSprite(GameObject* go, std::shared_ptr<Sprite> sprite, int order) {
    auto* r = go->AddComponent<SpriteRenderer>();
    r->sprite = std::move(sprite);
    r->sortingOrder = order;
    return r;
}

/// Full-screen art is 1080 x 1920 at 100 pixels a unit; the view is 11.25 x 20.
constexpr float kBackdropScale = 20.f / 19.2f;

// Sorting orders run from the wall at -100 and the pattern at -99 to the floor strips at -90 and
// -91, all behind the tank glass at -10.
void BuildBackdrop(Scene& scene) {
    GameObject* root = scene.CreateObject("Backdrop");
    GameObject* wall = scene.CreateObject("Wall", &root->transform());
    wall->transform().SetLocalScale(kBackdropScale);
    ScreenFit::CoverView(AddSprite(wall, Load("Sprites/Default/Backgrounds/Wall_BG"), -100));
    GameObject* pattern = scene.CreateObject("Pattern", &root->transform());
    pattern->transform().SetLocalScale(kBackdropScale);
    ScreenFit::CoverView(AddSprite(pattern, Load("Sprites/Default/Backgrounds/pattern_BG"), -99));
    // The floor strip's top edge is the floor line, under the tank's base; a second
    // strip below carries the bricks to the bottom of the screen.
    for (int i = 0; i < 2; ++i) {
        GameObject* floor = scene.CreateObject(i == 0 ? "Floor" : "FloorBelow", &root->transform());
        // Height of one strip in the world: 4.2 units of art times the backdrop scale, 4.375.
        const float h = 4.2f * kBackdropScale;
        // The position is the strip's centre, hence the half. With the floor line at -3.44, the
        // first strip is centred at -5.63 and the second, one full height lower, at -10.
        floor->transform().SetLocalPosition({0, kTankBottom + 0.1f - h * (0.5f + i), 0});
        floor->transform().SetLocalScale(kBackdropScale);
        // Mirrored, so the two strips meet brick edge to brick edge, not at a ledge.
        SpriteRenderer* strip = AddSprite(floor, Load("Sprites/Default/Backgrounds/Floor_BG"), -90 - i);
        strip->flipY = i == 1;
        // As wide as the screen; the lower strip reaches its bottom edge.
        ScreenFit::CoverView(strip, ViewCover::Mode::Floor, kTankBottom + 0.1f - h * i)->stretchDown = i == 1;
    }
}

// Returns the inside of the glass as left, bottom, width and height in world units: -2.52, -3.26,
// 5.04 and 6.72.
Rect BuildTank(Scene& scene) {
    GameObject* tank = scene.CreateObject("Tank");
    tank->transform().SetPosition(Vec3{0, kTankCentreY, 0});
    GameObject* glass = scene.CreateObject("Glass", &tank->transform());
    glass->transform().SetLocalScale(kTankScale);
    AddSprite(glass, Load("Sprites/Default/Backgrounds/Tank_ingame"), -10);
    GameObject* frame = scene.CreateObject("Frame", &tank->transform());
    frame->transform().SetLocalScale(kTankScale);
    AddSprite(frame, Load("Sprites/Default/Backgrounds/Frame_Tank_ingame"), 10);

    // Static walls (colliders without a body join the world's ground), just outside
    // the inside edges so fruits rest against the drawn glass.
    constexpr float kThick = 1.f, kWallHeight = 12.f;
    struct Wall {
        const char* name;
        Vec2 centre, size;
    };
    // Each centre is moved out by half a thickness so the inner face lies on the glass: the left
    // wall is centred at -3.02 and its face is at -2.52. The sides rise to 8.74, well above the
    // tank's top at 3.46, so a fruit starting high cannot slip past them. The bottom is two
    // thicknesses wider, which closes the corners.
    const Wall walls[] = {
        {"WallLeft", {-kTankInsideHalfWidth - kThick * 0.5f, kTankInsideBottom + kWallHeight * 0.5f}, {kThick, kWallHeight}},
        {"WallRight", {kTankInsideHalfWidth + kThick * 0.5f, kTankInsideBottom + kWallHeight * 0.5f}, {kThick, kWallHeight}},
        {"WallBottom", {0, kTankInsideBottom - kThick * 0.5f}, {kTankInsideHalfWidth * 2 + kThick * 2, kThick}},
    };
    for (const Wall& w : walls) {
        GameObject* go = scene.CreateObject(w.name, &tank->transform());
        // Set in world space because the table holds world coordinates; as local positions the
        // walls would be lifted by the tank's own 0.1.
        go->transform().SetPosition(Vec3{w.centre, 0});
        go->AddComponent<BoxCollider2D>()->SetSize(w.size);
    }
    return {-kTankInsideHalfWidth, kTankInsideBottom, kTankInsideHalfWidth * 2, kTankInsideTop - kTankInsideBottom};
}

GameObject* WorldFruit(Scene& scene, Transform* parent, const std::string& theme, int level, int face, Vec2 position,
                       int order) {
    const std::string base = "Sprites/" + theme + "/Fruits/";
    GameObject* go = scene.CreateObject("Fruit" + std::to_string(level), parent);
    go->SetLayer(kFruitLayer);
    go->transform().SetPosition(Vec3{position, 0});
    // Level indexes kFruitDiameter, so it must be 1 to 11. The factor 1.25 makes the sprite wider
    // than the body: level 6 has a 1.65 body and a scale of 2.0625. The face is a child and takes
    // the same scale.
    go->transform().SetLocalScale(kFruitDiameter[level] * 1.25f);
    AddSprite(go, Load(base + std::to_string(level)), order);
    GameObject* faceObj = scene.CreateObject("Face", &go->transform());
    // One above its fruit, so the face shows on it; each fruit therefore uses up two sorting
    // orders.
    AddSprite(faceObj, Load(base + "Emotion/" + std::to_string(level) + "/" + std::to_string(face)), order + 1);
    return go;
}

std::vector<Rigidbody2D*> BuildFruits(Scene& scene) {
    GameObject* root = scene.CreateObject("Fruits");
    // Level, face, start position: dropped in a loose heap from the upper tank so they
    // land, roll and come to rest within about two seconds.
    struct Drop {
        int level, face;
        Vec2 at;
    };
    const Drop drops[] = {
        {6, 0, {-1.45f, -1.2f}}, {4, 0, {1.35f, -1.5f}}, {2, 1, {0.15f, -1.0f}}, {5, 0, {0.45f, 0.4f}},
        {1, 0, {-2.0f, 0.2f}},   {3, 1, {-1.0f, 1.0f}},  {2, 0, {1.85f, 0.2f}},  {1, 1, {1.2f, 1.4f}},
        {3, 0, {-2.0f, 1.9f}},   {4, 0, {1.75f, 2.3f}},
    };
    std::vector<Rigidbody2D*> bodies;
    int order = 0;
    for (const Drop& d : drops) {
        GameObject* go = WorldFruit(scene, &root->transform(), "Default", d.level, d.face, d.at, order);
        // Steps past both the fruit and its face, so one fruit's face never shares an order with
        // the next fruit.
        order += 2;
        auto* body = go->AddComponent<Rigidbody2D>();
        // Bigger fruits weigh more: level 1 gets 0.75 and level 6 gets 2.0.
        body->SetMass(0.5f + 0.25f * d.level);
        body->SetAngularDrag(1.5f);
        body->SetDrag(0.2f);
        auto* circle = go->AddComponent<CircleCollider2D>();
        // Given in the object's own space and scaled with it: for level 6, 0.4 * 2.0625 = 0.825,
        // half of the 1.65 body diameter.
        circle->SetRadius(0.4f);  // the body circle is 80 % of the sprite's width
        circle->SetFriction(0.5f);
        circle->SetBounciness(0.1f);
        bodies.push_back(body);
    }
    return bodies;
}

std::shared_ptr<AnimatorController> CloudController() {
    auto c = std::make_shared<AnimatorController>();
    const std::shared_ptr<Sprite> idle = Load("Sprites/Default/Clouds/Cloud");
    const std::shared_ptr<Sprite> blink = Load("Sprites/Default/Clouds/Cloud_Blink");
    const std::shared_ptr<Sprite> drop = Load("Sprites/Default/Clouds/Cloud_Drop");
    // Idle: a slow bob (keys along a sine, linear in between) and a blink near the end.
    constexpr float kBob = 3.2f, kAmp = 0.12f;
    AnimationClip& bob = c->AddState("Idle", kBob, true);
    constexpr int kKeys = 16;
    // Runs to kKeys inclusive, which makes 17 keys 0.2 s apart. The last has the same height as
    // the first, up to rounding, so the loop has no jump. Key 4, at 0.8 s, is the top of the bob
    // at 0.12.
    for (int i = 0; i <= kKeys; ++i) {
        const float t = kBob * i / kKeys;
        bob.Key(AnimatedProperty::LocalPosition, t, {0, kAmp * std::sin(2 * mathf::kPi * i / kKeys), 0});
    }
    // Two short blinks, 2.6 to 2.78 and 2.9 to 3.02, both over before the loop restarts at 3.2.
    bob.Frame(0, idle).Frame(2.6f, blink).Frame(2.78f, idle).Frame(2.9f, blink).Frame(3.02f, idle);
    // Drop: squash, mouth open, spring back.
    AnimationClip& squash = c->AddState("Drop", 0.5f, false);
    // Wider as it gets lower and narrower as it gets taller, so the cloud seems to keep its
    // volume. Ending at exactly 1 leaves no leftover scale when Idle, which has no scale keys,
    // takes over.
    squash.Key(AnimatedProperty::LocalScale, 0, {1, 1, 1})
        .Key(AnimatedProperty::LocalScale, 0.08f, {1.12f, 0.84f, 1})
        .Key(AnimatedProperty::LocalScale, 0.22f, {0.95f, 1.06f, 1})
        .Key(AnimatedProperty::LocalScale, 0.36f, {1.02f, 0.98f, 1})
        .Key(AnimatedProperty::LocalScale, 0.5f, {1, 1, 1});
    // Idle may have left the cloud up to 0.12 off its rest position; this key puts it back for the
    // squash.
    squash.Key(AnimatedProperty::LocalPosition, 0, {0, 0, 0});
    squash.Frame(0, drop).Frame(0.32f, idle);
    c->defaultState = "Idle";
    return c;
}

Animator* BuildCloud(Scene& scene) {
    GameObject* anchor = scene.CreateObject("CloudAnchor");
    // The clips write the cloud's local position, so its place on the screen is held by this
    // parent. Without the anchor the keys would pull the cloud to the world's origin.
    anchor->transform().SetPosition(Vec3{-0.9f, WorldY(500), 0});
    anchor->transform().SetLocalScale(0.8f);
    GameObject* cloud = scene.CreateObject("Cloud", &anchor->transform());
    AddSprite(cloud, Load("Sprites/Default/Clouds/Cloud"), 20);
    // The next fruit hangs under the cloud and bobs with it.
    GameObject* held = scene.CreateObject("Held", &cloud->transform());
    held->transform().SetLocalPosition({0.05f, -1.05f, 0});
    // Dividing by 0.8 cancels the anchor's scale, so the held fruit is as big as a level 2 fruit
    // in the tank: 0.9375 across the sprite.
    held->transform().SetLocalScale(kFruitDiameter[2] * 1.25f / 0.8f);
    // Fruit at 18 and face at 19 stay behind the cloud at 20, so the fruit seems to hang from
    // beneath it.
    AddSprite(held, Load("Sprites/Default/Fruits/2"), 18);
    AddSprite(scene.CreateObject("Face", &held->transform()), Load("Sprites/Default/Fruits/Emotion/2/0"), 19);

    auto* animator = cloud->AddComponent<Animator>();
    animator->SetController(CloudController());
    // Drop does not loop, so its end has to start Idle again or the bob would not resume. The name
    // is checked to leave other states alone, and the reference is tested in case the animator is
    // gone.
    animator->onStateComplete.Add([ref = ObjectRef<Animator>(animator)](const std::string& state) {
        if (state == "Drop" && ref) ref->Play("Idle");
    });
    auto* area = cloud->AddComponent<WorldTouchArea>();
    area->size = {2.8f, 1.6f};
    cloud->AddComponent<CloudTap>();
    return animator;
}

ParticleSystem* BuildBurst(Scene& scene) {
    GameObject* go = scene.CreateObject("Burst");
    go->transform().SetPosition(Vec3{0, -0.6f, 0});
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->sprite = Load("Sprites/UI/Star");
    ps->SetSortingLayerName("Default");
    ps->sortingOrder = 40;
    // One celebration every few seconds; the first lands at 1.6 s, while a two-second
    // capture still catches the stars in flight.
    ps->duration = 4;
    ps->looping = true;
    // At 1.6 s into each 4 s cycle, so 36 stars come at 1.6, 5.6, 9.6 and so on.
    ps->bursts = {{1.6f, 36}};
    // Room for one timed burst and three button bursts in flight together: 36 + 3 * 40 = 156. With
    // lives of at most 1.5 s, one timed burst is over before the next.
    ps->maxParticles = 160;
    ps->startLifetime = {1.0f, 1.5f};
    ps->startSpeed = {4.5f, 8.f};
    ps->startSize = {0.3f, 0.6f};
    ps->startRotation = {0, 360};
    ps->angularVelocity = {-180, 180};
    ps->spreadAngle = 80;
    ps->shapeRadius = 0.3f;
    ps->gravityModifier = 0.9f;
    ps->startColor = Color::FromRGBA8(0xff, 0xf1, 0x8a);
    ps->sizeOverLifeStart = 1;
    ps->sizeOverLifeEnd = 0.4f;
    ps->colorOverLifeStart = Color::White();
    // White with no alpha, so the stars fade out while shrinking instead of vanishing at full
    // strength.
    ps->colorOverLifeEnd = Color{1, 1, 1, 0};
    return ps;
}

// --- canvas ------------------------------------------------------------------------

Canvas* MakeCanvas(Scene& scene) {
    // GalleryExtraButtonRow finds the canvas by this name, so the two must change together.
    GameObject* go = scene.CreateObject("Canvas");
    go->AddComponent<RectTransform>();
    Canvas* canvas = go->AddComponent<Canvas>();
    // A camera canvas over the world art, so popups (on their own front layer) and
    // their dimmed backgrounds can cover it.
    canvas->SetRenderMode(Canvas::kScreenSpaceCamera);
    canvas->SetSortingOrder(100);
    ScreenFit::FitCanvas(canvas);
    // Laid out once after the fit is applied and before BuildGalleryScene starts placing the page
    // on it.
    canvas->UpdateLayout();
    return canvas;
}

void BuildHeader(Transform* root) {
    GameObject* header = Card("Header", root, 540, 128, 960, 180);
    Transform* h = &header->transform();
    // Positions inside a card are measured from its own top-left, so 480 is the middle of the 960
    // wide header.
    AddText(Box("Title", h, 480, 72, 600, 80), "FruitTank", 76, kBrown);
    AddText(Box("Subtitle", h, 480, 130, 600, 44), "engine gallery", 34, kSoftBrown);
    // The two themes, one at each end.
    struct Mascot {
        const char* name;
        const char* theme;
        int level;
        float x, tilt;
    };
    // Placed symmetrically, 110 pixels from either end of the card, with opposite tilts so the two
    // mirror each other.
    const Mascot mascots[] = {{"DefaultMascot", "Default", 11, 110, 8}, {"HalloweenMascot", "Halloween", 11, 850, -8}};
    for (const Mascot& m : mascots) {
        GameObject* f = UIFruit(m.name, h, m.theme, m.level, 1);
        auto* rt = f->GetComponent<RectTransform>();
        rt->SetAnchors({0, 1}, {0, 1});
        // UIFruit leaves the size open; anchoring to the top-left corner first makes this the
        // fruit's actual size.
        rt->SetSizeDelta({150, 150});
        rt->SetAnchoredPosition({m.x, -92});
        f->transform().SetLocalRotation(m.tilt);
        // Starts at the tilt set above and swings to its opposite and back without end, 1.4 s each
        // way.
        Tweens::Rotate(&f->transform(), -m.tilt, 1.4f).SetEase(Ease::InOutSine).SetLoops(-1, LoopType::Yoyo);
    }
}

void BuildStats(Transform* root, const std::shared_ptr<SpriteAsset>& icons, const std::shared_ptr<SpriteAsset>& digits) {
    GameObject* coins = Card("Coins", root, 290, 316, 460, 130);
    RichText* coinText = AddText(Fill("Text", &coins->transform(), 12), "+12 <sprite=1>", 64, kBrown);
    // The number in a sprite tag picks from this sheet, so the text needs the right one: here
    // entry 1 of the icons, and in the combo card entries 1 and 2 of the digits.
    coinText->spriteAsset = icons;

    GameObject* combo = Card("Combo", root, 790, 316, 460, 130);
    RichText* comboText =
        AddText(Fill("Text", &combo->transform(), 12), "<size=40>COMBO</size>  <sprite=1><sprite=2>", 84, kBrown);
    comboText->spriteAsset = digits;
}

void BuildBoosters(Transform* root) {
    // A vertical layout stacks the cards; each icon bobs on its own beat.
    GameObject* column = Box("Boosters", root, 135, 920, 200, 640);
    // Three cards of 196 with two gaps of 26 come to 640, exactly the column's height. Another
    // card or a wider gap needs a taller column.
    auto* layout = column->AddComponent<VerticalLayoutGroup>();
    layout->spacing = 26;
    layout->childAlignment = TextAnchor::MiddleCenter;
    struct Item {
        const char* name;
        const char* sprite;
        int count;
    };
    const Item items[] = {{"Shake", "Sprites/Item/BoosterShake", 3},
                          {"Hammer", "Sprites/Item/BoosterHammer", 2},
                          {"Pick", "Sprites/Item/BoosterPick", 1}};
    float delay = 0;
    for (const Item& it : items) {
        GameObject* card = UI::CreateRect(it.name, &column->transform(), {190, 196});
        AddImage(card, Sliced("Sprites/UI/Panel", 48, 48, 48, 48));
        GameObject* icon = Box("Icon", &card->transform(), 95, 82, 112, 112);
        AddImage(icon, Load(it.sprite));
        // The icon moves inside its card, which the layout group does not manage, so tween and
        // layout do not fight over its position. Being relative, it rises 10 from wherever it was
        // placed.
        Tweens::LocalMoveY(&icon->transform(), 10, 0.7f)
            .SetRelative()
            .SetEase(Ease::InOutSine)
            .SetLoops(-1, LoopType::Yoyo)
            .SetDelay(delay);
        // Starts the icons 0, 0.23 and 0.46 s in, which keeps them out of step for good as they
        // share one period.
        delay += 0.23f;
        AddText(Box("Count", &card->transform(), 95, 160, 150, 44), "x" + std::to_string(it.count), 36, kSoftBrown);
    }
}

/// The radial meter and its readout; returns the filled ring.
Image* BuildProgress(Transform* root, RichText** readout) {
    // The label is stored through readout without a check, so the caller must pass a valid
    // pointer.
    GameObject* card = Card("Progress", root, 945, 750, 200, 300);
    Transform* c = &card->transform();
    // Track and fill share this one sprite and the same box, so the coloured ring covers the pale
    // one exactly as it grows.
    const std::shared_ptr<Sprite> ring = MakeRingSprite(256, 30);
    AddImage(Box("Track", c, 100, 124, 160, 160), ring, Color::FromRGBA8(0xe9, 0xd3, 0xb0));
    Image* fill = AddImage(Box("Fill", c, 100, 124, 160, 160), ring, Color::FromRGBA8(0x58, 0xc2, 0x34));
    fill->type = Image::Type::Filled;
    fill->fillMethod = Image::FillMethod::Radial360;
    fill->fillOrigin = 2;  // from the top
    fill->fillClockwise = true;
    fill->fillAmount = 0;
    *readout = AddText(Box("Percent", c, 100, 124, 120, 60), "0%", 38, kBrown);
    AddText(Box("Caption", c, 100, 250, 180, 40), "loading", 30, kSoftBrown);
    // Runs the fill from 0 to 1 in 2.7 s and starts over. It sets only the image;
    // GalleryDemo::Update reads fillAmount back to write the percentage.
    Tweens::To<float>(fill, [fill] { return fill->fillAmount; }, [fill](float v) { fill->fillAmount = v; }, 1.f, 2.7f)
        .SetEase(Ease::Linear)
        .SetLoops(-1, LoopType::Restart);
    return fill;
}

void BuildNext(Transform* root) {
    GameObject* card = Card("Next", root, 945, 1090, 200, 300);
    AddText(Box("Caption", &card->transform(), 100, 56, 180, 44), "NEXT", 36, kSoftBrown);
    GameObject* f = UIFruit("Fruit", &card->transform(), "Default", 3, 0);
    auto* rt = f->GetComponent<RectTransform>();
    rt->SetAnchors({0, 1}, {0, 1});
    rt->SetSizeDelta({150, 150});
    rt->SetAnchoredPosition({100, -172});
    Tweens::Scale(&f->transform(), 1.08f, 0.6f).SetEase(Ease::InOutSine).SetLoops(-1, LoopType::Yoyo);
}

/// The other theme in a horizontal scroll view over its night wall.
void BuildHalloweenStrip(Transform* root) {
    GameObject* frame = Box("HalloweenStrip", root, 540, 1428, 1010, 206);
    // Half-size borders keep the rounding small, so the square viewport fits inside.
    AddImage(frame, Sliced("Sprites/UI/Panel_9Slice", 44, 44, 44, 44), Color::FromRGBA8(0x5b, 0x3a, 0x8c))
        ->pixelsPerUnitMultiplier = 2;
    // The inset leaves 990 x 186 of the 1010 x 206 frame. The wall's texture band below uses these
    // same numbers, so a change of size or inset must be carried over there or the picture is
    // distorted.
    GameObject* viewport = Fill("Viewport", &frame->transform(), 10);
    RawImage* night = viewport->AddComponent<RawImage>();
    // If the wall art does not load, the strip is still built, without its texture.
    if (std::shared_ptr<Sprite> wall = Load("Sprites/Halloween/Backgrounds/Wall_BG")) night->texture = wall->texture;
    // A band across the top of the wall (the moon), at the viewport's aspect.
    night->uvRect = {0, 0.07f, 1, (1080.f * 186.f / 990.f) / 1920.f};
    // Clips the row of fruits to the viewport; the content is wider than what may be seen.
    viewport->AddComponent<RectMask2D>();
    auto* scroll = viewport->AddComponent<ScrollRect>();
    scroll->horizontal = true;
    scroll->vertical = false;

    GameObject* content = UI::CreateRect("Content", &viewport->transform());
    auto* crt = content->GetComponent<RectTransform>();
    // Pinned to the left edge and stretched from bottom to top, so the height follows the viewport
    // while the width is left to the fitter. With the pivot on the left, the content grows to the
    // right.
    crt->SetAnchors({0, 0}, {0, 1});
    crt->SetPivot({0, 0.5f});
    crt->SetSizeDelta({0, 0});
    crt->SetAnchoredPosition({0, 0});
    auto* row = content->AddComponent<HorizontalLayoutGroup>();
    row->padding = {24, 24, 0, 0};
    row->spacing = 12;
    row->childAlignment = TextAnchor::MiddleLeft;
    auto* fitter = content->AddComponent<ContentSizeFitter>();
    // Takes the width the layout asks for: 11 cells of 128, 10 gaps of 12 and 48 of padding make
    // 1576, more than the 990 in view, so there is something to scroll.
    fitter->horizontalFit = ContentSizeFitter::FitMode::PreferredSize;
    scroll->content = crt;

    for (int level = 1; level <= 11; ++level) {
        GameObject* cell = UI::CreateRect("Cell" + std::to_string(level), &content->transform(), {128, 128});
        // Tells the layout group what each cell wants, which is also what the fitter adds up.
        auto* le = cell->AddComponent<LayoutElement>();
        le->preferredWidth = 128;
        le->preferredHeight = 128;
        // Bigger fruits read bigger, as they do in the tank.
        const float size = 76 + 52 * (level - 1) / 10.f;
        // Levels 3, 6 and 9 wear face 1 and the rest face 0, for some variety along the row.
        GameObject* fruit = UIFruit("Fruit", &cell->transform(), "Halloween", level, level % 3 == 0 ? 1 : 0);
        auto* frt = fruit->GetComponent<RectTransform>();
        // From 76 at level 1 through 102 at level 6 to 128 at level 11, which just fills the cell.
        frt->SetSizeDelta({size, size});
        frt->SetAnchoredPosition({0, -6});
    }

    // Spans y 1294 to 1350 while the strip begins at 1325, so the tag straddles its top edge.
    // Adding it after the strip draws it on top.
    GameObject* tag = Box("Tag", root, 170, 1322, 240, 56);
    AddImage(tag, Sliced("Sprites/UI/Panel_9Slice", 26, 26, 26, 26), Color::FromRGBA8(0x5b, 0x3a, 0x8c));
    AddText(Fill("Text", &tag->transform()), "Halloween", 32, Color::White());
}

}  // namespace

GalleryScene BuildGalleryScene(Scene& scene) {
    // Must come before the builders: they load sprites right away, and the click sound is loaded
    // further down.
    RegisterRenderLoaders();
    AudioClip::RegisterLoader();
    // A name given earlier is left as it is.
    if (PhysicsLayers::LayerToName(kFruitLayer).empty()) PhysicsLayers::SetLayerName(kFruitLayer, "Fruit");

    GalleryScene out;
    GameObject* camObj = scene.CreateObject("Main Camera");
    camObj->SetTag("MainCamera");
    camObj->transform().SetPosition(Vec3{0, 0, -10});
    Camera* camera = camObj->AddComponent<Camera>();
    // Half the height of the view, which makes the 20 units the screen plan is based on.
    camera->orthographicSize = 10;
    camera->backgroundColor = Color::FromRGBA8(0x8f, 0xd3, 0xf5);
    ScreenFit::FitCamera(camera);

    camObj->AddComponent<GalleryWithoutBanner>();
    BuildBackdrop(scene);
    out.tankInside = BuildTank(scene);
    out.fruits = BuildFruits(scene);
    out.cloud = BuildCloud(scene);
    out.burst = BuildBurst(scene);

    Canvas* canvas = MakeCanvas(scene);
    // The page is laid out in reference pixels: it stays centred on any screen.
    Transform* root = &ScreenFit::ReferenceArea(canvas)->transform();
    // Counts are the number of files in each folder to load, named from 0 up.
    const std::shared_ptr<SpriteAsset> icons = SheetOf("Sprites/UI/Icons", 5);
    const std::shared_ptr<SpriteAsset> digits = SheetOf("Sprites/UI/Digits", 10);

    GameObject* demoObj = scene.CreateObject("Gallery");
    auto* demo = demoObj->AddComponent<GalleryDemo>();
    out.clickSource = demoObj->AddComponent<AudioSource>();
    out.clickSource->SetClip(Resources::Load<AudioClip>("Sounds/Click"));

    BuildHeader(root);
    BuildStats(root, icons, digits);
    BuildBoosters(root);
    // BuildProgress sets this to its label, which is then handed to GalleryDemo for the readout.
    RichText* percent = nullptr;
    out.progressRing = BuildProgress(root, &percent);
    BuildNext(root);
    BuildHalloweenStrip(root);

    const ButtonStyle green{"Sprites/UI/Button_Green", Color::FromRGBA8(0x2f, 0x7a, 0x1c)};
    const ButtonStyle blue{"Sprites/UI/Button_Blue", Color::FromRGBA8(0x1f, 0x5f, 0xa8)};
    const ButtonStyle orange{"Sprites/UI/Button_Orange", Color::FromRGBA8(0xb3, 0x53, 0x00)};
    const Vec2 buttonSize{310, 118};
    // Centres 340 apart with buttons 310 wide leave gaps of 30. The label goes back through
    // counterLabel so OnCounter can rewrite it.
    out.counterButton = PillButton("CounterButton", root, 200, 1608, buttonSize, green, "Taps: 0", &out.counterLabel);
    out.soundButton = PillButton("SoundButton", root, 540, 1608, buttonSize, blue, "Sound", nullptr);
    out.burstButton = PillButton("BurstButton", root, 880, 1608, buttonSize, orange, "Burst!", nullptr);

    // Reserved: the lead's demo buttons (popups, toasts) go in this row.
    GameObject* row = Box("ExtraRow", root, 540, 1790, 980, 150);
    AddImage(row, Sliced("Sprites/UI/Panel_9Slice", 44, 44, 44, 44), Color{1, 1, 1, 0.22f});
    auto* rowLayout = row->AddComponent<HorizontalLayoutGroup>();
    rowLayout->spacing = 40;
    rowLayout->childAlignment = TextAnchor::MiddleCenter;
    GameObject* hint = Fill("Hint", &row->transform());
    // Keeps the hint out of the row's layout, so it stays stretched over the whole row and takes
    // no place from buttons added later.
    hint->AddComponent<LayoutElement>()->ignoreLayout = true;
    AddText(hint, "more demos go here", 34, Color{1, 1, 1, 0.85f});
    out.extraButtonRow = &row->transform();

    demo->counterLabel = out.counterLabel;
    demo->click = out.clickSource;
    demo->burst = out.burst;
    demo->cloud = out.cloud;
    demo->ring = out.progressRing;
    demo->ringLabel = percent;
    demo->extraRow = out.extraButtonRow;
    demo->extraHint = hint;
    // The handlers are bound to the demo component, so it belongs in the scene for as long as the
    // buttons do.
    out.counterButton->onClick.Add(demo, &GalleryDemo::OnCounter);
    out.soundButton->onClick.Add(demo, &GalleryDemo::OnSound);
    out.burstButton->onClick.Add(demo, &GalleryDemo::OnBurst);
    return out;
}

Transform* GalleryExtraButtonRow(Scene& scene) {
    // Depends on the object names along the path, "Canvas" from MakeCanvas and "ExtraRow" from
    // BuildGalleryScene; renaming one breaks the lookup. In a scene without the gallery the result
    // is null.
    GameObject* row = scene.Find("Canvas/ReferenceArea/ExtraRow");
    return row ? &row->transform() : nullptr;
}
