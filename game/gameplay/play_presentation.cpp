/*
 * Builds in code what the play scene shows and sounds like around the fruit: juice bursts,
 * floating scores, the combo field, the danger line, the audio manager and the backdrop. The
 * pools, the danger line, the audio and the backdrop are assembled on an object that is switched
 * off, filled in, and switched on at the end, so their components wake with every field set. The
 * combo field is returned still inactive. Pools keep a template function that builds one more copy
 * on demand. Small effect sprites are drawn from SVG text once and shared by all copies.
 */
#include "game/gameplay/play_presentation.h"

#include <memory>
#include <string>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/platform/resources.h"
#include "engine/render/image.h"
#include "engine/render/particle_system.h"
#include "engine/render/sprite_renderer.h"
#include "game/core/screen_fit.h"
#include "game/gameplay/audio_in_game_manager.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/rich_text.h"
#include "game/gameplay/background_in_game.h"
#include "game/gameplay/combo_field.h"
#include "game/gameplay/score_in_game.h"
#include "game/gameplay/explode_fx.h"
#include "game/gameplay/threshold.h"

using namespace engine;
using namespace PlayPresentation;

namespace {

// Parses the SVG and wraps it in a sprite whose rect covers the whole nominal image. Text that
// cannot be parsed gives nullptr. The callers keep the result in a static, so a null would stay
// null and not be tried again.
std::shared_ptr<Sprite> SpriteFromSvg(const char* name, std::string svg) {
    auto vector = VectorImage::FromText(std::move(svg), name);
    if (!vector) return nullptr;
    auto sprite = std::make_shared<Sprite>();
    sprite->name = name;
    sprite->vector = vector;
    sprite->texture = vector->nominal();
    sprite->rect = {0, 0, float(vector->nominalWidth()), float(vector->nominalHeight())};
    return sprite;
}

// Soft round droplet: a bright core fading to its rim.
const std::shared_ptr<Sprite>& DropletSprite() {
    // Parsed on the first call only. The static lives as long as the program, so returning a
    // reference is fine, and each particle system that uses it takes a share of the same sprite.
    static const auto sprite = SpriteFromSvg(
        "fx_droplet",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">"
        "<defs><radialGradient id=\"g\" cx=\"50%\" cy=\"50%\" r=\"50%\">"
        "<stop offset=\"0\" stop-color=\"#ffffff\"/><stop offset=\"0.55\" stop-color=\"#ffffff\" stop-opacity=\"0.95\"/>"
        "<stop offset=\"1\" stop-color=\"#ffffff\" stop-opacity=\"0\"/></radialGradient></defs>"
        "<circle cx=\"32\" cy=\"32\" r=\"32\" fill=\"url(#g)\"/>"
        "<circle cx=\"24\" cy=\"22\" r=\"7\" fill=\"#ffffff\"/></svg>");
    return sprite;
}

// Four-pointed twinkle.
const std::shared_ptr<Sprite>& SparkleSprite() {
    // The shape looks the same after a quarter turn. That is why the systems using it pick a start
    // rotation from 0 to 90: it already covers every distinct angle.
    static const auto sprite = SpriteFromSvg(
        "fx_sparkle",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">"
        "<path d=\"M32 0 C35 24 40 29 64 32 C40 35 35 40 32 64 C29 40 24 35 0 32 C24 29 29 24 32 0 Z\" "
        "fill=\"#ffffff\"/></svg>");
    return sprite;
}

// A ring for the shock wave.
const std::shared_ptr<Sprite>& RingSprite() {
    // The stroke reaches 5 to each side of radius 56, so the band ends at 61 of the 64 available
    // and is not cut off at the picture's edge.
    static const auto sprite = SpriteFromSvg(
        "fx_ring",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" viewBox=\"0 0 128 128\">"
        "<circle cx=\"64\" cy=\"64\" r=\"56\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"10\"/></svg>");
    return sprite;
}

// The combo ring: a thick band, white so the status colour tints it.
const std::shared_ptr<Sprite>& ComboRingSprite() {
    // Radius 96 with a stroke of 22 gives a band from 85 to 107 inside a half width of 110. The
    // picture is 220 wide, the same as the images that show it in the combo field.
    static const auto sprite = SpriteFromSvg(
        "combo_ring",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"220\" height=\"220\" viewBox=\"0 0 220 220\">"
        "<circle cx=\"110\" cy=\"110\" r=\"96\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"22\"/></svg>");
    return sprite;
}

// A plain white disc, used for both the combo field's dark back and its splash; the colour of the
// image tells them apart.
const std::shared_ptr<Sprite>& DiscSprite() {
    static const auto sprite = SpriteFromSvg(
        "combo_disc",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" viewBox=\"0 0 128 128\">"
        "<circle cx=\"64\" cy=\"64\" r=\"64\" fill=\"#ffffff\"/></svg>");
    return sprite;
}

// A digit's index in the asset is the digit itself, so 7 sits at index 7. The loop must run in
// order and push each result, since a skipped one would shift all digits after it.
std::shared_ptr<SpriteAsset> DigitSprites() {
    static const auto asset = [] {
        auto a = std::make_shared<SpriteAsset>();
        for (int d = 0; d <= 9; ++d) a->sprites.push_back(Images::LoadSprite("Sprites/UI/Digits/" + std::to_string(d)));
        return a;
    }();
    return asset;
}

// Decoration for the HUD: with raycastTarget off, it never takes a touch meant for the game
// beneath it.
Image* AddImage(Transform* parent, const char* name, Vec2 size, std::shared_ptr<Sprite> sprite, Color color) {
    GameObject* go = UI::CreateRect(name, parent, size);
    auto* image = go->AddComponent<Image>();
    image->sprite = std::move(sprite);
    image->color = color;
    image->raycastTarget = false;
    return image;
}

// Wrapping is off so that a long number stays on one line and runs past its box instead of
// breaking in two.
RichText* AddLabel(Transform* parent, const char* name, Vec2 size, float fontSize) {
    GameObject* go = UI::CreateRect(name, parent, size);
    auto* text = go->AddComponent<RichText>();
    text->fontSize = fontSize;
    text->alignment = TextAnchor::MiddleCenter;
    text->enableWordWrapping = false;
    text->raycastTarget = false;
    return text;
}

// Defaults for a one-shot effect, to which the caller adds bursts, looks and sprite. The duration
// of 0.1 covers the late bursts set below, at 0.06 and 0.08. The order suits effects among the
// fruit; the combo sparks replace it with their own.
ParticleSystem* AddSystem(GameObject* go) {
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->playOnAwake = false;
    ps->looping = false;
    ps->duration = 0.1f;
    ps->sortingOrder = kEffectOrder;
    return ps;
}

// One burst of juice: authored for scale 1 (a fruit about 0.28 units across); the
// pool's scale per level grows it to the fruit.
ExplodeFx* BuildExplodeFx(Transform* parent) {
    // The flash lives on the root, with the ring, the droplets and the sparkles as children, so
    // the pool can place and scale one object and move the whole burst. The root is switched off
    // first and is returned that way, so a fresh copy shows nothing until it is taken into use.
    GameObject* root = GameObject::Create("ExplodeFx", parent);
    root->SetActive(false);

    ParticleSystem* flash = AddSystem(root);
    flash->bursts = {{0, 1}};
    flash->maxParticles = 1;
    flash->startLifetime = 0.18f;
    flash->startSpeed = 0;
    // With the size factors below, the flash grows from 0.42 x 0.6, about 0.25, to 0.42 x 1.3,
    // about 0.55: from roughly the width of the fruit to twice that, while it fades out.
    flash->startSize = 0.42f;
    flash->sizeOverLifeStart = 0.6f;
    flash->sizeOverLifeEnd = 1.3f;
    flash->colorOverLifeStart = Color(1, 1, 1, 0.85f);
    flash->colorOverLifeEnd = Color(1, 1, 1, 0);
    flash->sprite = DropletSprite();

    GameObject* ringGo = GameObject::Create("Ring", &root->transform());
    ParticleSystem* ring = AddSystem(ringGo);
    ring->bursts = {{0, 1}};
    ring->maxParticles = 1;
    // Longer than the flash's 0.18, so the ring is still spreading after the flash has gone.
    ring->startLifetime = 0.3f;
    ring->startSpeed = 0;
    ring->startSize = 0.3f;
    ring->sizeOverLifeStart = 0.7f;
    ring->sizeOverLifeEnd = 1.9f;
    ring->startColor = Color::FromHex("#fff4c2");
    ring->colorOverLifeStart = Color(1, 1, 1, 0.9f);
    ring->colorOverLifeEnd = Color(1, 1, 1, 0);
    ring->sprite = RingSprite();

    struct Juice {
        const char* name;
        const char* color;
        int count;
    } juices[] = {{"Droplets Red", "#ff4d6d", 9}, {"Droplets Orange", "#ffa62b", 8}, {"Droplets Yellow", "#ffe45c", 6}};
    // One system per colour, 9 + 8 + 6 = 23 droplets in all. The cap equals the burst, so each
    // system can show exactly its own burst.
    for (const Juice& j : juices) {
        GameObject* go = GameObject::Create(j.name, &root->transform());
        ParticleSystem* ps = AddSystem(go);
        ps->bursts = {{0, j.count}};
        ps->maxParticles = j.count;
        ps->startLifetime = {0.28f, 0.4f};
        ps->startSpeed = {0.45f, 1.15f};
        ps->startSize = {0.045f, 0.085f};
        ps->shapeRadius = 0.07f;
        ps->gravityModifier = 0.3f;
        ps->sizeOverLifeStart = 1;
        ps->sizeOverLifeEnd = 0.25f;
        ps->startColor = Color::FromHex(j.color);
        ps->colorOverLifeStart = Color::White();
        ps->colorOverLifeEnd = Color(1, 1, 1, 0.2f);
        ps->sprite = DropletSprite();
    }

    GameObject* sparkGo = GameObject::Create("Sparkles", &root->transform());
    ParticleSystem* sparks = AddSystem(sparkGo);
    // 7 at once and 4 a moment later make the 11 that the cap allows. The last sparkle ends by
    // 0.06 + 0.34 = 0.4 s, together with the longest-lived droplets, so the whole burst is over at
    // that point.
    sparks->bursts = {{0, 7}, {0.06f, 4}};
    sparks->maxParticles = 11;
    sparks->startLifetime = {0.22f, 0.34f};
    sparks->startSpeed = {0.25f, 0.8f};
    sparks->startSize = {0.06f, 0.11f};
    sparks->startRotation = {0, 90};
    sparks->angularVelocity = {-360, 360};
    sparks->shapeRadius = 0.1f;
    sparks->sizeOverLifeStart = 1.2f;
    sparks->sizeOverLifeEnd = 0.2f;
    sparks->startColor = Color::FromHex("#fffbe0");
    sparks->colorOverLifeStart = Color::White();
    sparks->colorOverLifeEnd = Color(1, 0.85f, 0.4f, 0);
    sparks->sprite = SparkleSprite();

    auto* fx = root->AddComponent<ExplodeFx>();
    // Only the root's system is handed over; the other systems are reached as its children, so new
    // parts of the burst should be added under the root.
    fx->particle = flash;
    return fx;
}

SpriteRenderer* AddSprite(Transform* parent, const char* name, const std::string& path, int order, Vec3 position,
                          Vec3 scale) {
    GameObject* go = GameObject::Create(name, parent);
    go->transform().SetLocalPosition(position);
    go->transform().SetLocalScale(scale);
    auto* sr = go->AddComponent<SpriteRenderer>();
    sr->sprite = Images::LoadSprite(path);
    sr->sortingOrder = order;
    return sr;
}

// A missing clip is logged and then returned as null, so the game can start without it. The caller
// has to accept a null or filter it out.
std::shared_ptr<AudioClip> LoadClip(const char* path) {
    auto clip = Resources::Load<AudioClip>(path);
    if (!clip) Log::Error("AUDIO: missing clip %s", path);
    return clip;
}

// One float-up score label. The combo style is slightly smaller and orange, and it appears 0.15 s
// late, so it follows the normal score instead of covering it. The text is a child, which leaves
// the root free for the pool to place.
ScoreInGame* BuildScore(Transform* parent, bool comboStyle) {
    GameObject* root = UI::CreateRect(comboStyle ? "ComboScore" : "Score", parent, {420, 120});
    // Sized for a small phone: at 540 px wide a pop at its peak is about 55 px tall.
    RichText* text = AddLabel(&root->transform(), "Text", {420, 120}, comboStyle ? 70.f : 78.f);
    text->outline = true;
    text->outlineWidth = 6;
    text->outlineColor = comboStyle ? Color::FromHex("#5a2300") : Color::FromHex("#3b2a14");
    // The alpha animates on the colour; the style colour rides on the tint.
    text->SetTint(comboStyle ? Color::FromHex("#ff9f1c") : Color::FromHex("#fff3b8"));
    auto* score = root->AddComponent<ScoreInGame>();
    score->textTmp = text;
    score->delayShow = comboStyle ? 0.15f : 0.f;
    return score;
}

}  // namespace

ComboField* CreateComboField(Transform* canvasParent) {
    GameObject* go = UI::CreateRect("ComboField", canvasParent, {240, 240});
    go->SetActive(false);
    auto* rect = go->GetComponent<RectTransform>();
    // Under the score, above the cloud's path: it covers nothing of the play.
    rect->SetAnchors({0.5f, 1}, {0.5f, 1});
    // Measured down from the top centre of the canvas, as set by the anchors above, so the field
    // keeps its distance to the score on taller screens.
    rect->SetAnchoredPosition({0, -345});
    auto* group = go->AddComponent<CanvasGroup>();
    // The field lies over the play area, so the group keeps everything in it from catching a drag
    // or a tap.
    group->interactable = false;
    group->blocksRaycasts = false;
    Transform* root = &go->transform();

    // The disc's radius is 88 and the ring's band starts at 85, so the back reaches 3 under the
    // band and leaves no gap between them.
    AddImage(root, "Back", {176, 176}, DiscSprite(), Color(0.16f, 0.09f, 0.26f, 0.55f));
    Image* ring = AddImage(root, "CountdownFill", {220, 220}, ComboRingSprite(), Color::White());
    // Same sprite and size as the ring, laid over it in a dark tint. A larger fillAmount darkens
    // more of the ring; at 0, the starting value, the ring shows in full.
    Image* overlay = AddImage(root, "CountdownFillOverlay", {220, 220}, ComboRingSprite(), Color(0.1f, 0.08f, 0.16f, 0.8f));
    overlay->type = Image::Type::Filled;
    overlay->fillMethod = Image::FillMethod::Radial360;
    overlay->fillOrigin = 2;
    overlay->fillAmount = 0;
    // Starts fully transparent and is wider than the ring (radius 118 against 107), so a flash of
    // it shows around the rim as well.
    Image* splash = AddImage(root, "CountdownSplash", {236, 236}, DiscSprite(), Color::White().WithAlpha(0));
    RichText* number = AddLabel(root, "ComboCountTmp", {220, 110}, 96);
    // The count is drawn with the digit pictures and not with the font, so this asset has to be in
    // place before the number is set.
    number->spriteAsset = DigitSprites();
    number->transform().SetLocalPosition({0, 8, 0});
    RichText* caption = AddLabel(root, "Caption", {220, 44}, 34);
    caption->SetText("COMBO");
    caption->outline = true;
    caption->outlineWidth = 3;
    caption->outlineColor = Color::FromHex("#3a1d5c");
    caption->transform().SetLocalPosition({0, -78, 0});
    // An empty marker inside the field that tells where the sparks should appear; the sparks
    // themselves live elsewhere.
    GameObject* fxSpot = UI::CreateRect("Fx", root, {10, 10});

    // Created without a parent, so the sparks are not scaled by the canvas, and hiding the field
    // does not switch them off in the middle of a burst.
    GameObject* fxGo = GameObject::Create("ComboFx");
    fxGo->SetActive(false);  // configured before it can play on awake
    ParticleSystem* sparks = AddSystem(fxGo);
    sparks->sortingOrder = kComboFxOrder;
    sparks->bursts = {{0, 10}, {0.08f, 5}};
    // One play releases 10 + 5 = 15, so the cap leaves room for two overlapping plays. That
    // matters when combos follow each other faster than the 0.6 s a spark can live.
    sparks->maxParticles = 30;
    sparks->startLifetime = {0.35f, 0.6f};
    sparks->startSpeed = {0.8f, 2.f};
    sparks->startSize = {0.22f, 0.42f};
    sparks->startRotation = {0, 90};
    sparks->angularVelocity = {-240, 240};
    sparks->shapeRadius = 0.15f;
    sparks->spreadAngle = 200;
    sparks->sizeOverLifeStart = 1;
    sparks->sizeOverLifeEnd = 0.15f;
    sparks->startColor = Color::FromHex("#ffe27a");
    sparks->colorOverLifeEnd = Color(1, 0.6f, 0.3f, 0);
    sparks->sprite = SparkleSprite();
    fxGo->SetActive(true);

    auto* field = go->AddComponent<ComboField>();
    field->canvasGroup = group;
    field->countdownFill = ring;
    field->countdownFillOverlay = overlay;
    field->countdownSplash = splash;
    field->comboCountTmp = number;
    field->fx = &fxSpot->transform();
    field->fxParticles = sparks;
    // A digit is drawn 72 units wide; the number is centred, so its right edge moves
    // half a digit per extra digit.
    field->fxDefaultLocalPosX = 52;
    // With one digit the number's right edge is at 36 and the sparks at 52, which is 16 beyond it.
    // With two digits the edge is at 72 and the sparks go to 52 + 36 = 88, again 16 beyond.
    field->fxMovePerCharacter = 36;
    fxSpot->transform().SetLocalPosition({field->fxDefaultLocalPosX, 50, 0});
    // The ring is white art, so each of these shows as its own colour on it. They run from red
    // through amber to green; keep the order, since the list has no other labels.
    field->statusColors = {Color::FromHex("#ff4d4d"), Color::FromHex("#ffb02e"), Color::FromHex("#5be37d")};
    return field;
}

ScorePooler* CreateScorePool(Transform* parent, bool comboStyle) {
    GameObject* go = GameObject::Create(comboStyle ? "ComboBonusScorePool" : "NormalScorePool", parent);
    // Off until the count, the parent and the template are set: the pool should find all three
    // when it wakes.
    go->SetActive(false);
    Canvas* canvas = UI::CreateCanvas("Canvas", Canvas::kWorldSpace, &go->transform());
    // One canvas unit is one reference pixel: 100 to the world unit.
    canvas->transform().SetLocalScale(Vec3{0.01f, 0.01f, 1});
    canvas->SetSortingOrder(kFloatingScoreOrder);
    auto* pool = go->AddComponent<ScorePooler>();
    // Six labels are asked for up front, so the first scores need no building during play.
    pool->preCount = 6;
    // Copies go under the canvas and not under the pool's own object, because UI labels need a
    // canvas above them to be drawn. At its scale of 0.01, a label 420 wide takes up 4.2 world
    // units.
    pool->parent = &canvas->transform();
    // The style is captured by value, as the function is stored in the pool and called long after
    // this one has returned.
    pool->poolTemplate = [comboStyle](Transform* copyParent) { return BuildScore(copyParent, comboStyle); };
    go->SetActive(true);
    return pool;
}

ExplodeFxPool* CreateExplodeFxPool(Transform* parent) {
    GameObject* go = GameObject::Create("ExplodeFxPool", parent);
    go->SetActive(false);
    auto* pool = go->AddComponent<ExplodeFxPool>();
    pool->preCount = 8;
    // The template is stored inside the pool it refers to, so it holds an ObjectRef and looks the
    // pool up at each call. Every burst is told its pool, which gives it a way back when it is
    // done.
    ObjectRef<ExplodeFxPool> self(pool);
    pool->poolTemplate = [self](Transform* copyParent) {
        ExplodeFx* fx = BuildExplodeFx(copyParent);
        fx->pool = self.Get();
        return fx;
    };
    go->SetActive(true);
    return pool;
}

Threshold* CreateThreshold(Transform* parent, float y) {
    GameObject* go = GameObject::Create("Threshold", parent);
    go->SetActive(false);
    go->transform().SetLocalPosition({0, y, 0});
    auto* sr = go->AddComponent<SpriteRenderer>();
    // The sprite has to be loaded before the line is scaled, as the scale is the wanted width
    // divided by the sprite's own. For a 3.2-unit strip, a wanted width of 6.4 would give 2.
    // Without a sprite the scale stays as it is, so nothing is read through a null.
    sr->sprite = Images::LoadSprite("Sprites/UI/DangerLine");
    sr->sortingOrder = kDangerLineOrder;
    // The strip is 3.2 units wide; stretched along x only, it keeps its thickness.
    if (sr->sprite) go->transform().SetLocalScale(Vec3{kDangerLineWidth / sr->sprite->worldSize().x, 1, 1});
    auto* threshold = go->AddComponent<Threshold>();
    threshold->spriteRenderer = sr;
    go->SetActive(true);
    return threshold;
}

AudioInGameManager* CreateAudioInGameManager(Transform* parent) {
    // Must come before the LoadClip calls below, since it registers the loader that audio clips
    // are read with.
    AudioClip::RegisterLoader();
    GameObject* go = GameObject::Create("AudioInGameManager", parent);
    go->SetActive(false);
    auto* music = GameObject::Create("Music", &go->transform())->AddComponent<AudioSource>();
    // Four sources for effects beside the one for music. The manager gets a pointer to the music
    // source alone; these are linked to it just by being children of its object, so they should
    // stay there.
    for (int i = 1; i <= 4; ++i)
        GameObject::Create("Sound " + std::to_string(i), &go->transform())->AddComponent<AudioSource>();
    auto* manager = go->AddComponent<AudioInGameManager>();
    manager->musicSource = music;
    manager->musicClip = LoadClip("Sounds/BackgroundMusic");
    manager->endGameClip = LoadClip("Sounds/EndGame");
    manager->mergeSound = LoadClip("Sounds/Merge");
    manager->dropSound = LoadClip("Sounds/Drop");
    manager->explodeSound = LoadClip("Sounds/Explode");
    manager->dangerSound = LoadClip("Sounds/Danger");
    // Clips that fail to load are left out, so the list holds usable cries only: with one of the
    // two missing it has a single entry. The single clips above are assigned as they come, null
    // included.
    for (const char* cry : {"Sounds/Cry1", "Sounds/Cry2"})
        if (auto clip = LoadClip(cry)) manager->crySounds.push_back(clip);
    go->SetActive(true);
    return manager;
}

BackgroundInGame* CreateBackgroundInGame(Transform* parent, bool runtime) {
    GameObject* go = GameObject::Create("BackgroundInGame", parent);
    go->SetActive(false);
    Transform* root = &go->transform();
    // All five sprite paths are built from this one theme, so the parts of the first backdrop
    // match.
    const ThemeBackground art = ThemeBackground::Default;
    // Wall and pattern are 10.8 x 19.2 units: scaled to cover the 11.25 x 20 view.
    const float cover = 20.f / 19.2f;
    // The factor is 20 / 19.2, about 1.042, which turns 10.8 by 19.2 into 11.25 by 20. Wall and
    // pattern share it and the same centre, so the pattern stays in line with the wall behind it.
    auto* wall = AddSprite(root, "Wall", BackgroundInGame::SpritePath(art, "Wall_BG"), kWallOrder, {0, 0, 0},
                           {cover, cover, 1});
    auto* pattern = AddSprite(root, "Pattern", BackgroundInGame::SpritePath(art, "pattern_BG"), kPatternOrder,
                              {0, 0, 0}, {cover, cover, 1});
    // The floor strip is 4.2 units high with its top edge on the floor line.
    auto* floor = AddSprite(root, "Floor", BackgroundInGame::SpritePath(art, "Floor_BG"), kFloorOrder,
                            {0, kFloorTopY - 2.1f * cover, 0}, {cover, cover, 1});
    // The tank art is 8.4 x 10.4 units with an inside 7.2 wide whose bottom lies
    // 4.8 below the centre: scaled so the inside spans the walls and sits on the floor.
    const float tank = 2 * kTankInnerHalfWidth / 7.2f;
    // The art's centre lies 4.8 scaled units above its inner bottom, so lifting it by that much
    // puts the bottom on the floor line. If the inner half width were 1.8, for instance, the scale
    // would be 3.6 / 7.2 = 0.5 and the centre 2.4 above the floor.
    const Vec3 tankPos{0, kFloorTopY + 4.8f * tank, 0};
    auto* glass = AddSprite(root, "Tank", BackgroundInGame::SpritePath(art, "Tank_ingame"), kGlassOrder, tankPos,
                            {tank, tank, 1});
    // Takes the same position and scale as the glass, so the two pictures fit together; they are
    // separate renderers because each has its own sorting order.
    auto* frame = AddSprite(root, "TankFrame", BackgroundInGame::SpritePath(art, "Frame_Tank_ingame"), kFrameOrder,
                            tankPos, {tank, tank, 1});
    // Wall and pattern cover whatever shape of screen; the floor reaches its edges.
    ScreenFit::CoverView(wall);
    ScreenFit::CoverView(pattern);
    // Gets the floor line as well, since the strip's top edge has to stay there while the rest is
    // stretched to the screen; the tank rests on that same line.
    ScreenFit::CoverView(floor, ViewCover::Mode::Floor, kFloorTopY);
    auto* backdrop = go->AddComponent<BackgroundInGame>();
    backdrop->background = wall;
    backdrop->pattern = pattern;
    backdrop->floor = floor;
    backdrop->tankInGame = glass;
    backdrop->tankFrame = frame;
    // Set before the object is switched on, so the component already knows its mode when it wakes.
    backdrop->runtime = runtime;
    go->SetActive(true);
    return backdrop;
}
