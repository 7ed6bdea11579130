/*
 * Records a frame as vertices, indices and draw commands, decides when released textures are
 * really deleted, and holds the registries of sorting layers, drawables and screen size. Quads go
 * through AddTriangles, which opens the list, lets CommandFor pick or start a command, then
 * appends geometry. An open list counts in one shared tally, and a texture released through
 * Texture::Release while that tally is above zero waits until the last open list closes. Groups
 * are recorded at rest and transformed in place when they end, so BeginGroup and EndGroup must
 * bracket their draws. The shared state sits in function-local statics with no locking.
 */
#include "engine/render/draw.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"

namespace engine {

// --- Texture -------------------------------------------------------------------

namespace {
// Lists holding an unpresented frame, and the textures released meanwhile. Drawing is
// main-thread only, like every other scene access.
struct FrameLifetimes {
    // Counts lists, not draws: Open and Close each act once per list through its _open flag.
    int openLists = 0;
    std::vector<Texture*> retired;
};
FrameLifetimes& Lifetimes() {
    static FrameLifetimes l;
    return l;
}
}  // namespace

// The surface is consumed on each path: kept as it is when already RGBA32, otherwise freed once
// the conversion has been tried, even if that failed. The caller must not touch it afterwards.
std::shared_ptr<Texture> Texture::FromSurface(SDL_Surface* surface, std::string debugName) {
    if (!surface) return nullptr;
    Lifetimes();  // made before any texture, so it outlives static ones
    if (surface->format->format != SDL_PIXELFORMAT_RGBA32) {
        SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(surface);
        if (!converted) {
            Log::Error("RENDER: cannot convert %s: %s", debugName.c_str(), SDL_GetError());
            return nullptr;
        }
        surface = converted;
    }
    // The custom deleter sends the last reference through Release, which may postpone the delete.
    auto texture = std::shared_ptr<Texture>(new Texture(), &Texture::Release);
    texture->_surface = surface;
    texture->_name = std::move(debugName);
    return texture;
}

// Consumes the surface as FromSurface does, but converts it whatever its format. RGB888 in SDL is
// 32 bits a pixel with an unused top byte, so any alpha in the input is dropped.
std::shared_ptr<Texture> Texture::FromOpaqueSurface(SDL_Surface* surface, std::string debugName) {
    if (!surface) return nullptr;
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGB888, 0);
    SDL_FreeSurface(surface);
    if (!converted) {
        Log::Error("RENDER: cannot convert %s: %s", debugName.c_str(), SDL_GetError());
        return nullptr;
    }
    auto texture = std::shared_ptr<Texture>(new Texture());
    texture->_surface = converted;
    texture->_name = std::move(debugName);
    return texture;
}

// Built on the first call and shared from then on. AddTriangles puts it in place of a null
// texture, so neighbouring untextured shapes under the same clip merge into one command.
const std::shared_ptr<Texture>& Texture::White() {
    static std::shared_ptr<Texture> white = [] {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 32, SDL_PIXELFORMAT_RGBA32);
        SDL_FillRect(s, nullptr, 0xffffffffu);
        return FromSurface(s, "white");
    }();
    return white;
}

Texture::~Texture() {
    if (backendHandle && releaseBackend) releaseBackend(backendHandle);
    if (_surface) SDL_FreeSurface(_surface);
}


void Texture::Release(Texture* texture) {
    auto& l = Lifetimes();
    if (l.openLists > 0) l.retired.push_back(texture);
    else delete texture;
}

// --- DrawList ------------------------------------------------------------------

DrawList::DrawList(const DrawList& other)
    : _vertices(other._vertices),
      _indices(other._indices),
      _commands(other._commands),
      _clipStack(other._clipStack),
      _groupStack(other._groupStack),
      _breakCommand(other._breakCommand),
      _groups(other._groups),
      _restVertices(other._restVertices),
      _restCommands(other._restCommands) {
    // _open is not copied in the initialisers, because the copy has to add itself to the tally.
    // With the original and the copy both open the tally is 2, and retired textures wait for both.
    if (other._open) Open();
}

DrawList& DrawList::operator=(const DrawList& other) {
    if (this == &other) return *this;
    _vertices = other._vertices;
    _indices = other._indices;
    _commands = other._commands;
    _clipStack = other._clipStack;
    _groupStack = other._groupStack;
    _breakCommand = other._breakCommand;
    _groups = other._groups;
    _restVertices = other._restVertices;
    _restCommands = other._restCommands;
    // Open does nothing on a list that is already open, so assigning to one does not count it
    // twice.
    if (other._open) Open();
    return *this;
}

DrawList::~DrawList() { Close(); }

void DrawList::Open() {
    if (_open) return;
    _open = true;
    ++Lifetimes().openLists;
}

void DrawList::Close() {
    if (!_open) return;
    _open = false;
    auto& l = Lifetimes();
    // With two lists open, presenting the first takes the tally from 2 to 1 and frees nothing;
    // presenting the second brings it to 0 and frees what was retired.
    if (--l.openLists > 0) return;
    for (Texture* t : l.retired) delete t;  // nothing is open now: nested releases free at once
    l.retired.clear();
}

// The geometry stays in the list, but the texture pointers in its commands may dangle from here
// on. Adding triangles afterwards opens the list again.
void DrawList::MarkPresented() { Close(); }

size_t DrawList::RetiredTextureCount() { return Lifetimes().retired.size(); }

// The clip and group stacks go too, so an unmatched PushClip or BeginGroup does not carry over
// into the next frame.
void DrawList::Clear() {
    Close();
    _vertices.clear();
    _indices.clear();
    _commands.clear();
    _clipStack.clear();
    _groupStack.clear();
    _breakCommand = false;
    _groups.clear();
    _restVertices.clear();
    _restCommands.clear();
}

// Must run before the new indices are appended, since a new command takes the current index count
// as its firstIndex. Only the last command is a candidate for merging, which keeps the drawing
// order. Two quads with the same texture and clip become one command with firstIndex 0 and
// indexCount 12.
DrawCommand& DrawList::CommandFor(const Texture* texture) {
    const bool clipped = !_clipStack.empty();
    const Rect clip = clipped ? _clipStack.back() : Rect{};
    if (!_commands.empty() && !_breakCommand) {
        DrawCommand& last = _commands.back();
        if (last.texture == texture && last.clipped == clipped && (!clipped || last.clip == clip)) return last;
    }
    DrawCommand cmd;
    cmd.texture = texture;
    cmd.firstIndex = static_cast<uint32_t>(_indices.size());
    cmd.clipped = clipped;
    cmd.clip = clip;
    _commands.push_back(cmd);
    _breakCommand = false;
    return _commands.back();
}

void DrawList::AddQuad(const Texture* texture, const Vec2 corners[4], Vec2 uvMin, Vec2 uvMax, Color color) {
    const Vertex v[4] = {{corners[0], {uvMin.x, uvMin.y}, color},
                         {corners[1], {uvMax.x, uvMin.y}, color},
                         {corners[2], {uvMax.x, uvMax.y}, color},
                         {corners[3], {uvMin.x, uvMax.y}, color}};
    static constexpr uint32_t kQuad[6] = {0, 1, 2, 0, 2, 3};
    AddTriangles(texture, v, 4, kQuad, 6);
}

void DrawList::AddTriangles(const Texture* texture, const Vertex* vertices, size_t vertexCount,
                            const uint32_t* indices, size_t indexCount) {
    // Returns before Open, so an empty draw neither holds textures nor starts a command.
    if (vertexCount == 0 || indexCount == 0) return;
    if (!texture) texture = Texture::White().get();
    Open();
    DrawCommand& cmd = CommandFor(texture);
    // Incoming indices count from the caller's first vertex, so they are shifted by what the list
    // already holds. A second quad has base 4, and 0, 1, 2, 0, 2, 3 becomes 4, 5, 6, 4, 6, 7.
    const uint32_t base = static_cast<uint32_t>(_vertices.size());
    _vertices.insert(_vertices.end(), vertices, vertices + vertexCount);
    for (size_t i = 0; i < indexCount; ++i) _indices.push_back(base + indices[i]);
    cmd.indexCount += static_cast<uint32_t>(indexCount);
}

void DrawList::PushClip(Rect clip) {
    if (!_clipStack.empty()) {
        const Rect& o = _clipStack.back();
        float x0 = std::max(o.x, clip.x), y0 = std::max(o.y, clip.y);
        float x1 = std::min(o.x + o.width, clip.x + clip.width), y1 = std::min(o.y + o.height, clip.y + clip.height);
        // Clips that do not overlap give a zero size, not a negative one: x from 0 to 100 against
        // a clip starting at 120 gives 100 - 120, raised to 0. It is still pushed, so each PopClip
        // matches its PushClip.
        clip = {x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
    }
    _clipStack.push_back(clip);
}

void DrawList::PopClip() {
    if (!_clipStack.empty()) _clipStack.pop_back();
}

void DrawList::BeginGroup(Vec2 pivot, float scale, float alpha) {
    _groupStack.push_back({_commands.size(), _vertices.size(), pivot, scale, alpha});
    // Without the break, the group's first draw could merge into the command before it, and
    // firstCommand would then miss it.
    _breakCommand = true;
}

void DrawList::EndGroup() {
    if (_groupStack.empty()) return;
    const OpenGroup g = _groupStack.back();
    _groupStack.pop_back();
    // Later draws must not join the group's last command, whose clip is about to be scaled and
    // which the group record counts as its own.
    _breakCommand = true;
    if (g.firstCommand == _commands.size()) return;  // drew nothing
    if (_groupStack.empty()) {
        // The outermost group keeps its draws at rest (inner groups already applied).
        DrawGroup record;
        record.firstCommand = static_cast<uint32_t>(g.firstCommand);
        record.commandCount = static_cast<uint32_t>(_commands.size() - g.firstCommand);
        record.firstRestCommand = static_cast<uint32_t>(_restCommands.size());
        record.pivot = g.pivot;
        record.scale = g.scale;
        record.alpha = g.alpha;
        _groups.push_back(record);
        // This copy and the vertex copy below must come before the transform at the end, which
        // overwrites positions, alphas and clips in place.
        _restCommands.insert(_restCommands.end(), _commands.begin() + static_cast<ptrdiff_t>(g.firstCommand),
                             _commands.end());
        // Rest vertices share the numbering of _vertices, so the copied commands can use the same
        // index array. Slots outside groups are only filler.
        if (_restVertices.size() < _vertices.size()) _restVertices.resize(_vertices.size());
        std::copy(_vertices.begin() + static_cast<ptrdiff_t>(g.firstVertex), _vertices.end(),
                  _restVertices.begin() + static_cast<ptrdiff_t>(g.firstVertex));
    }
    // With pivot x 540 and scale 0.5, a point at 640 is shown at 540 + 100 * 0.5 = 590. An outer
    // group later runs over the inner one's results, so scales and alphas multiply: 0.5 inside 0.8
    // shows at 0.4.
    auto shown = [&](Vec2 p) { return g.pivot + (p - g.pivot) * g.scale; };
    for (size_t i = g.firstVertex; i < _vertices.size(); ++i) {
        _vertices[i].position = shown(_vertices[i].position);
        _vertices[i].color.a *= g.alpha;
    }
    for (size_t i = g.firstCommand; i < _commands.size(); ++i) {
        Rect& c = _commands[i].clip;
        if (!_commands[i].clipped) continue;
        const Vec2 at = shown({c.x, c.y});
        c = {at.x, at.y, c.width * g.scale, c.height * g.scale};
    }
}

// --- Sorting layers, drawables, screen --------------------------------------------

namespace {
struct RenderRegistry {
    std::vector<std::string> layers{"Default"};
    std::vector<Renderable*> renderables;
    std::vector<std::pair<Renderable*, ScreenDrawable*>> screens;  // few: the root canvases
    int screenWidth = 1080;
    int screenHeight = 1920;
    int outputWidth = Screen::kReferenceWidth;
    int outputHeight = Screen::kReferenceHeight;
    float outputScale = 1;
};
RenderRegistry& Registry() {
    static RenderRegistry r;
    return r;
}
}  // namespace

// The index is the layer's place in the drawing order. An unknown name is added at the end, so a
// lookup can change the registry.
int SortingLayers::IndexOf(const std::string& name) {
    auto& layers = Registry().layers;
    auto it = std::find(layers.begin(), layers.end(), name);
    if (it != layers.end()) return static_cast<int>(it - layers.begin());
    layers.push_back(name);
    return static_cast<int>(layers.size()) - 1;
}

// Replaces the whole list, including names IndexOf added, so indices obtained earlier may now mean
// another layer. Default stays at 0 wherever it is listed.
void SortingLayers::Define(const std::vector<std::string>& namesInOrder) {
    auto& layers = Registry().layers;
    layers = {"Default"};
    for (const auto& n : namesInOrder)
        if (n != "Default") layers.push_back(n);
}

// Registering again keeps the drawable's place in the list but drops its old screen entry first,
// so a null screen removes the one it had.
void RegisterRenderable(Renderable* r, ScreenDrawable* screen) {
    auto& list = Registry().renderables;
    if (std::find(list.begin(), list.end(), r) == list.end()) list.push_back(r);
    auto& screens = Registry().screens;
    std::erase_if(screens, [r](const auto& e) { return e.first == r; });
    if (screen) screens.emplace_back(r, screen);
}

void UnregisterRenderable(Renderable* r) {
    std::erase(Registry().renderables, r);
    std::erase_if(Registry().screens, [r](const auto& e) { return e.first == r; });
}

// This is the live list: registering or unregistering while walking it invalidates iterators, so
// copy it first.
const std::vector<Renderable*>& RegisteredRenderables() { return Registry().renderables; }

ScreenDrawable* ScreenOf(const Renderable* r) {
    for (const auto& [drawn, screen] : Registry().screens)
        if (drawn == r) return screen;
    return nullptr;
}

const std::vector<std::pair<Renderable*, ScreenDrawable*>>& RegisteredScreens() { return Registry().screens; }

int Screen::width() { return Registry().screenWidth; }
int Screen::height() { return Registry().screenHeight; }
void Screen::SetResolution(int width, int height) {
    if (width <= 0 || height <= 0) return;
    Registry().screenWidth = width;
    Registry().screenHeight = height;
}

void Screen::FitToOutput(int outputWidth, int outputHeight) {
    if (outputWidth <= 0 || outputHeight <= 0) return;
    // The smaller ratio makes the reference layout fit whole, and the other axis grows. An output
    // of 540 x 1200 has ratios 0.5 and 0.625, so the scale is 0.5 and the logical screen 1080 x
    // 2400.
    const double scale = std::min(static_cast<double>(outputWidth) / kReferenceWidth,
                                  static_cast<double>(outputHeight) / kReferenceHeight);
    const int w = std::max(kReferenceWidth, static_cast<int>(std::lround(outputWidth / scale)));
    const int h = std::max(kReferenceHeight, static_cast<int>(std::lround(outputHeight / scale)));
    SetResolution(w, h);
    Registry().outputWidth = outputWidth;
    Registry().outputHeight = outputHeight;
}
int Screen::outputWidth() { return Registry().outputWidth; }
int Screen::outputHeight() { return Registry().outputHeight; }

float Screen::outputScale() { return Registry().outputScale; }
void Screen::SetOutputScale(float scale) {
    // Zero, negative and NaN scales fail this test and leave the previous value.
    if (scale > 0) Registry().outputScale = scale;
}

}  // namespace engine
