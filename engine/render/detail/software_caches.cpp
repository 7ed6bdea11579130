// What the back end keeps between frames besides its retained pictures: textures
// converted to the output's pixel order, and kept rasters (turned sprites, labels'
// and panels' composites, groups' pictures).
#include "engine/render/detail/software_impl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace engine {

using namespace soft;

void SoftwareBackend::Impl::ConvertRows(const SDL_Surface* s, uint32_t* to, int y0, int y1) const {
    for (int y = y0; y < y1; ++y) {
        const auto* src = static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
        uint32_t* dst = to + static_cast<size_t>(y) * s->w;
        for (int x = 0; x < s->w; ++x, src += 4) {
            const uint32_t a = src[3];
            // Most of a picture is solid or empty: no arithmetic there.
            if (a == 255) {
                dst[x] = format.Pack(src[0], src[1], src[2], 255);
                continue;
            }
            if (a == 0) {
                dst[x] = 0;
                continue;
            }
            auto pre = [a](uint32_t c) { return static_cast<uint8_t>((c * a + 127) / 255); };
            dst[x] = format.Pack(pre(src[0]), pre(src[1]), pre(src[2]), static_cast<uint8_t>(a));
        }
    }
}

void SoftwareBackend::Impl::PhaseConvert(Impl& self, int thread) {
    const SDL_Surface* s = self.converting.surface;
    const int n = self.threadCount;
    self.ConvertRows(s, self.converting.to, s->h * thread / n, s->h * (thread + 1) / n);
}

void SoftwareBackend::Impl::Convert(const Texture* texture, Slot& slot) {
    SDL_Surface* s = texture->surface();
    ++conversions;
    if (s->format->format == SDL_PIXELFORMAT_RGB888 || slot.captured) return ConvertOpaque(texture, slot);
    slot.opaque = false;
    slot.raster.Reset(format.pixman, s->w, s->h, threadCount, false);
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    // A big picture (the tank's, shown after a scene change) converts in bands on every
    // thread: one thread alone takes longer than a busy frame.
    constexpr int64_t kBandedPixels = 256 * 1024;
    if (threadCount > 1 && int64_t{s->w} * s->h >= kBandedPixels) {
        converting = {s, slot.raster.px.data()};
        Run(&PhaseConvert);
        converting = {};
    } else {
        ConvertRows(s, slot.raster.px.data(), 0, s->h);
    }
    bool white = true;
    for (int y = 0; y < s->h && white; ++y) {
        const auto* src = static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
        for (int x = 0; x < s->w && white; ++x, src += 4)
            white = src[3] == 0 || (src[0] == 255 && src[1] == 255 && src[2] == 255);
    }
    slot.ReleaseViews();
    for (int i = 0; i < threadCount; ++i)
        slot.plain[i] = pixman_image_create_bits(format.pixman, s->w, s->h, slot.raster.px.data(), s->w * 4);
    slot.alphaOnly = white && s->w * s->h > 64;
    if (slot.alphaOnly) {
        const int stride = (s->w + 3) / 4;
        slot.alphaPx.assign(static_cast<size_t>(stride) * s->h, 0);
        auto* bytes = reinterpret_cast<uint8_t*>(slot.alphaPx.data());
        for (int y = 0; y < s->h; ++y) {
            const auto* src = static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
            for (int x = 0; x < s->w; ++x) bytes[static_cast<size_t>(y) * stride * 4 + x] = src[x * 4 + 3];
        }
        for (int i = 0; i < threadCount; ++i)
            slot.alphaPlain[i] = pixman_image_create_bits(PIXMAN_a8, s->w, s->h, slot.alphaPx.data(), stride * 4);
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    for (int i = 0; i < threadCount; ++i) pixman_image_set_filter(slot.raster.view[i], PIXMAN_FILTER_BILINEAR, nullptr, 0);
    slot.version = texture->version();
    slot.converted = true;
}

// A picture without alpha (Texture::FromOpaqueSurface, x8r8g8b8 words): kept as
// x8 so pixman blends it as opaque, at a constant alpha in one fast pass.
void SoftwareBackend::Impl::ConvertOpaque(const Texture* texture, Slot& slot) {
    SDL_Surface* s = texture->surface();
    const pixman_format_code_t opaque = format.bgr ? PIXMAN_x8b8g8r8 : PIXMAN_x8r8g8b8;
    slot.raster.Reset(opaque, s->w, s->h, threadCount, false);
    slot.opaque = true;
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    for (int y = 0; y < s->h; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch);
        uint32_t* dst = slot.raster.px.data() + static_cast<size_t>(y) * s->w;
        if (s->format->format != SDL_PIXELFORMAT_RGB888) {
            // A captured frame converted again: its RGBA bytes are the output's colours.
            const auto* bytes = reinterpret_cast<const uint8_t*>(src);
            for (int x = 0; x < s->w; ++x, bytes += 4) dst[x] = format.Pack(bytes[0], bytes[1], bytes[2], 255);
            continue;
        }
        if (!format.bgr) {
            std::memcpy(dst, src, static_cast<size_t>(s->w) * 4);
            continue;
        }
        for (int x = 0; x < s->w; ++x) {
            const uint32_t p = src[x];
            dst[x] = format.Pack(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p), 255);
        }
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    slot.ReleaseViews();
    slot.alphaOnly = false;
    for (int i = 0; i < threadCount; ++i) {
        slot.plain[i] = pixman_image_create_bits(opaque, s->w, s->h, slot.raster.px.data(), s->w * 4);
        pixman_image_set_filter(slot.raster.view[i], PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    slot.version = texture->version();
    slot.converted = true;
}

void SoftwareBackend::Impl::ReleaseSlot(void* handle) {
    auto* s = static_cast<Slot*>(handle);
    static_cast<Impl*>(s->owner)->Forget(s);
    delete s;
}

// Whether the texture's cached copy is a Slot (another back end's handle is not).
bool SoftwareBackend::Impl::HeldBySoftware(const Texture* texture) {
    auto* release = texture->releaseBackend.target<void (*)(void*)>();
    return release && *release == &ReleaseSlot;
}

soft::Slot* SoftwareBackend::Impl::Upload(const Texture* constTexture) {
    if (!constTexture || !constTexture->surface() || constTexture->width() <= 0) return nullptr;
    Texture* texture = const_cast<Texture*>(constTexture);  // the cache fields are ours
    if (texture->backendHandle) {
        Slot* slot = HeldBySoftware(texture) ? static_cast<Slot*>(texture->backendHandle) : nullptr;
        if (slot && (slot->owner == this || (peer && slot->owner == peer))) {
            if (slot->version != texture->version() || !slot->converted) Convert(texture, *slot);
            slot->lastUsed = static_cast<Impl*>(slot->owner)->frame;
            return slot;
        }
        // Another back end caches this texture: a copy for this frame only.
        if (auto it = transientByTexture.find(texture); it != transientByTexture.end()) return it->second;
        auto copy = std::make_unique<Slot>();
        copy->texture = texture;
        copy->owner = this;
        copy->transient = true;
        Convert(texture, *copy);
        transientByTexture[texture] = copy.get();
        transient.push_back(std::move(copy));
        return transient.back().get();
    }
    auto* slot = new Slot();
    slot->texture = texture;
    slot->owner = this;
    Convert(texture, *slot);
    return Own(texture, slot);
}

// The texture's cached copy is slot from now on, freed with it.
soft::Slot* SoftwareBackend::Impl::Own(Texture* texture, Slot* slot) {
    slots.push_back(slot);
    texture->backendHandle = slot;
    texture->backendVersion = texture->version();
    texture->releaseBackend = &ReleaseSlot;
    return slot;
}

// The last composed frame as an opaque texture, its copy for us taken straight
// from the output (no conversion); the RGBA surface serves any other back end.
std::shared_ptr<Texture> SoftwareBackend::Impl::CaptureFrame() {
    if (outW <= 0 || frame == 0 || !surface) return nullptr;
    if (window && SDL_GetWindowSurface(window) != surface) return nullptr;  // resized since
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
    auto texture = Texture::FromSurface(rgba, "frame@capture");
    if (!texture) {
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        return nullptr;
    }
    auto* slot = new Slot();
    slot->texture = texture.get();
    slot->owner = this;
    // x8: pixman knows the copy is opaque and blends it as a plain copy.
    const pixman_format_code_t opaque = format.bgr ? PIXMAN_x8b8g8r8 : PIXMAN_x8r8g8b8;
    slot->raster.Reset(opaque, outW, outH, threadCount, false);
    slot->opaque = true;
    for (int y = 0; y < outH; ++y)
        std::memcpy(slot->raster.px.data() + static_cast<size_t>(y) * outW,
                    static_cast<const uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch,
                    static_cast<size_t>(outW) * 4);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    for (int i = 0; i < threadCount; ++i) {
        slot->plain[i] = pixman_image_create_bits(opaque, outW, outH, slot->raster.px.data(), outW * 4);
        pixman_image_set_filter(slot->raster.view[i], PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    slot->version = texture->version();
    slot->converted = true;
    slot->captured = true;
    Own(texture.get(), slot);
    return texture;
}

void SoftwareBackend::Impl::Forget(Slot* s) {
    std::erase(slots, s);
    for (auto& e : rotated)
        if (e->slot == s || e->shared) {  // a group's picture may hold any texture
            e->slot = nullptr;
            e->valid = false;
        }
    // Its pointer and version may come back as another texture's: nothing composed
    // with it is taken for that one.
    layer.valid = false;
    under.valid = false;
    base.valid = false;
    outputHolds = false;
    steady.valid = false;
    ahead.ops = 0;
    ahead.valid = false;
    aheadSeen.clear();
}

// A group whose draws held still at rest since last frame (a popup growing in) is
// composed once into a kept raster, then drawn as that raster scaled and faded,
// instead of every piece resampled every frame. Draws that change every frame (an
// animation inside) stay pieces.
void SoftwareBackend::Impl::ComposeGroups(const DrawList& list) {
    // Checking's reference draws as one the groups the checked frame drew as one,
    // composed anew: the same pictures, none of them kept.
    const std::vector<uint32_t>* asPeer = peer ? &peer->groupsAsOne : nullptr;
    if (asPeer)
        for (auto& e : rotated) e->valid = false;
    for (size_t gi = 0; gi < list.groups().size(); ++gi) {
        const DrawGroup& g = list.groups()[gi];
        if (asPeer && !std::binary_search(asPeer->begin(), asPeer->end(), static_cast<uint32_t>(gi))) continue;
        if (g.firstRestCommand + g.commandCount > list.restCommands().size()) continue;
        const uint32_t lo = groupBase + g.firstCommand + 1, hi = groupBase + g.firstCommand + g.commandCount;
        size_t first = 0;
        while (first < ops.size() && ops[first].group < lo) ++first;
        size_t end = first;
        while (end < ops.size() && ops[end].group <= hi) ++end;
        if (first == end) continue;
        restOps.clear();
        std::swap(ops, restOps);
        BuildCommands(list.restVertices(), list.indices(), list.restCommands().data() + g.firstRestCommand,
                      g.commandCount);
        std::swap(ops, restOps);
        if (restOps.empty()) continue;
        Box b = restOps[0].box;
        uint64_t digest = 0;
        for (const Op& op : restOps) {
            b = {std::min(b.x0, op.box.x0), std::min(b.y0, op.box.y0), std::max(b.x1, op.box.x1),
                 std::max(b.y1, op.box.y1)};
            digest = Mix(digest, op.hash);
        }
        const int w = b.x1 - b.x0, h = b.y1 - b.y0;
        Slot* slot = restOps[0].slot;
        const int64_t key[8] = {static_cast<int64_t>(digest), static_cast<int64_t>(restOps.size()), 0, 0, 0, 0, 2, 0};
        const uint64_t keyDigest = Digest(key, slot, w, h);
        groupsSeen.push_back(keyDigest);
        bool fresh = false;
        int index = Find(key, slot, w, h, keyDigest);
        if (index < 0) {
            if (!asPeer && !std::binary_search(groupsSeenBefore.begin(), groupsSeenBefore.end(), keyDigest)) continue;
            index = Acquire(key, slot, w, h, fresh);
            if (index < 0) continue;  // no room: pieces
        }
        RotatedEntry& e = *rotated[static_cast<size_t>(index)];
        if (fresh) {
            e.composite = true;
            e.shared = true;
            e.rowsReady = 0;
            e.originX = b.x0;
            e.originY = b.y0;
        }
        if (e.rowsReady < e.h) {
            // The next band of its rows, from this frame's draws (the same as before).
            const int rows =
                asPeer ? e.h : static_cast<int>(std::max<int64_t>(16, settings.groupPixelsPerFrame / std::max(1, w)));
            e.buildFirst = buildOps.size();
            e.buildCount = restOps.size();
            buildOps.insert(buildOps.end(), restOps.begin(), restOps.end());
            e.buildRow0 = e.rowsReady;
            e.buildRow1 = std::min(e.h, e.rowsReady + rows);
            e.rowsReady = e.buildRow1;
            e.builtBy = 0;  // every thread builds a part of the band
            stats.groupPixelsComposed += int64_t{w} * (e.buildRow1 - e.buildRow0);
            if (e.rowsReady < e.h) continue;  // pieces until it is whole
        }
        ops[first] = GroupOp(g, index, digest, slot, lo);
        ops.erase(ops.begin() + static_cast<ptrdiff_t>(first) + 1, ops.begin() + static_cast<ptrdiff_t>(end));
        ++stats.groupsDrawn;
        groupsAsOne.push_back(static_cast<uint32_t>(gi));
    }
}

// The group's kept picture (entry index), shown at its scale and alpha.
soft::Op SoftwareBackend::Impl::GroupOp(const DrawGroup& g, int index, uint64_t digest, Slot* slot, uint32_t id) const {
    const RotatedEntry& e = *rotated[static_cast<size_t>(index)];
    const Vec2 p = Out(g.pivot);
    const float s = g.scale, k = 1 / s;
    Op op;
    op.kind = OpKind::Group;
    op.transformed = true;
    op.slot = slot;
    op.rotated = index;
    op.group = id;
    // Output pixel -> picture pixel: back about the pivot to rest, then to the origin.
    op.m = Affine{k, 0, 0, k, p.x - p.x * k - static_cast<float>(e.originX), p.y - p.y * k - static_cast<float>(e.originY)};
    const float x0 = p.x + (static_cast<float>(e.originX) - p.x) * s, y0 = p.y + (static_cast<float>(e.originY) - p.y) * s;
    const float x1 = p.x + (static_cast<float>(e.originX + e.w) - p.x) * s,
                y1 = p.y + (static_cast<float>(e.originY + e.h) - p.y) * s;
    op.box = Box{static_cast<int>(std::floor(x0)) - 1, static_cast<int>(std::floor(y0)) - 1,
                 static_cast<int>(std::ceil(x1)) + 1, static_cast<int>(std::ceil(y1)) + 1}
                 .intersect(logical);
    op.clip = logical;
    const uint8_t a = Byte(g.alpha);
    op.tinted = a < 255;
    op.tint = format.Pack(a, a, a, a);
    uint64_t h = Mix(Mix(digest, 0x67726f7570ull), Bits(s));
    h = Mix(Mix(h, Bits(p.x)), Bits(p.y));
    op.hash = Mix(h, op.tint);
    return op;
}

// The kept raster for key (w x h pixels), found or taken over; fresh when it has to
// be built this frame (by the thread with the fewest pixels to build so far). -1:
// no room, draw directly.
uint64_t SoftwareBackend::Impl::Digest(const int64_t (&key)[8], const Slot* slot, int w, int h) {
    uint64_t digest = Mix(Mix(reinterpret_cast<uintptr_t>(slot), slot->version), (uint64_t(uint32_t(w)) << 32) | uint32_t(h));
    for (int64_t k : key) digest = Mix(digest, static_cast<uint64_t>(k));
    return digest;
}

// The entry kept for key, or -1; a hit is counted and marks the entry drawn.
int SoftwareBackend::Impl::Find(const int64_t (&key)[8], Slot* slot, int w, int h, uint64_t digest) {
    auto same = [&](const RotatedEntry& e) {
        return e.valid && e.digest == digest && e.slot == slot && e.version == slot->version && e.w == w &&
               e.h == h && std::equal(key, key + 8, e.key);
    };
    // Entries valid at the start of the frame are looked up in the sorted index,
    // the ones taken over since then one by one.
    int hitIndex = -1;
    const auto range = std::equal_range(entryIndex.begin(), entryIndex.end(), std::pair{digest, -1},
                                        [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto it = range.first; it != range.second && hitIndex < 0; ++it)
        if (same(*rotated[static_cast<size_t>(it->second)])) hitIndex = it->second;
    for (size_t i = 0; i < takenThisFrame.size() && hitIndex < 0; ++i)
        if (same(*rotated[static_cast<size_t>(takenThisFrame[i])])) hitIndex = takenThisFrame[i];
    if (hitIndex >= 0) {
        ++stats.rotatedCacheHits;
        rotated[static_cast<size_t>(hitIndex)]->lastUsed = frame;
    }
    return hitIndex;
}

int SoftwareBackend::Impl::Acquire(const int64_t (&key)[8], Slot* slot, int w, int h, bool& fresh) {
    const uint64_t digest = Digest(key, slot, w, h);
    const int hitIndex = Find(key, slot, w, h, digest);
    fresh = hitIndex < 0;
    if (!fresh) return hitIndex;
    RotatedEntry* spare = nullptr;
    int spareIndex = -1;
    // Rasters are allocated in steps of 64 pixels a side and reused for any
    // sprite that fits, so turning sprites allocate nothing once warm.
    const int cw = (w + 63) & ~63, ch = (h + 63) & ~63;
    const size_t need = static_cast<size_t>(cw) * ch;
    auto fits = [&](const RotatedEntry* e) { return e && e->raster.w >= w && e->raster.h >= h; };
    // The smallest entry that fits, the least recently drawn of those (entries drawn
    // this frame stay): big rasters stay free for big sprites, so the cache stops
    // growing once it holds what the busiest frame needs.
    auto area = [](const RotatedEntry& e) { return static_cast<size_t>(e.raster.w) * e.raster.h; };
    for (size_t i = 0; i < rotated.size(); ++i) {
        RotatedEntry& e = *rotated[i];
        if (e.lastUsed >= frame || !fits(&e)) continue;
        if (!spare || area(e) < area(*spare) || (area(e) == area(*spare) && e.lastUsed < spare->lastUsed)) {
            spare = &e;
            spareIndex = static_cast<int>(i);
        }
    }
    if (!spare) {
        // Past the budget (or the entries), the least recently drawn entries give their
        // rasters back until this one fits; an entry drawn this frame stays.
        const bool full = static_cast<int>(rotated.size()) >= settings.rotatedEntries;
        while (full || rotatedBytes + need * 4 > settings.keptRasterBytes) {
            int victim = -1;
            for (size_t i = 0; i < rotated.size(); ++i) {
                const RotatedEntry& e = *rotated[i];
                if (e.lastUsed >= frame) continue;
                // One that holds nothing already costs nothing to take.
                const RotatedEntry* v = victim < 0 ? nullptr : rotated[static_cast<size_t>(victim)].get();
                if (!v || (e.raster.bytes() == 0) > (v->raster.bytes() == 0) ||
                    ((e.raster.bytes() == 0) == (v->raster.bytes() == 0) && e.lastUsed < v->lastUsed))
                    victim = static_cast<int>(i);
            }
            if (victim < 0) break;
            RotatedEntry& e = *rotated[static_cast<size_t>(victim)];
            rotatedBytes -= e.raster.bytes();
            if (e.raster.bytes() > 0) ++evictions;
            e.Release();
            e.lastUsed = frame;  // taken: not a victim again this frame
            spare = &e;
            spareIndex = victim;
            if (full) break;
        }
        if (rotatedBytes + need * 4 > settings.keptRasterBytes) {
            spare = nullptr;
        } else if (!spare) {
            rotated.push_back(std::make_unique<RotatedEntry>());
            spare = rotated.back().get();
            spareIndex = static_cast<int>(rotated.size()) - 1;
        }
    }
    if (!spare) return -1;
    if (!fits(spare)) {
        const size_t before = spare->raster.bytes();
        spare->raster.Reset(format.pixman, std::max(cw, spare->raster.w), std::max(ch, spare->raster.h),
                            threadCount, false);
        rotatedBytes += spare->raster.bytes() - before;
    }
    spare->slot = slot;
    spare->version = slot->version;
    spare->digest = digest;
    takenThisFrame.push_back(spareIndex);
    std::copy(key, key + 8, spare->key);
    spare->w = w;
    spare->h = h;
    spare->composite = false;
    spare->shared = false;
    spare->builtBy = static_cast<int>(std::min_element(buildLoad.begin(), buildLoad.begin() + threadCount) -
                                      buildLoad.begin());
    buildLoad[static_cast<size_t>(spare->builtBy)] += int64_t{w} * h;
    spare->valid = true;
    spare->lastUsed = frame;
    ++stats.rotatedCacheMisses;
    return spareIndex;
}

// Scaled or colour-tinted sprites that hold still (the same draws as last frame:
// HUD panels, the tank's front, labels) are composed once, tint and all, into a
// kept raster and then drawn as plain copies: even our resampler costs a few times
// a plain copy. The run [first, end) of one draw command (a label's glyphs) shares
// one raster.
void SoftwareBackend::Impl::FindKept(size_t first, size_t end) {
    Box b = ops[first].box;
    uint64_t digest = 0;
    for (size_t i = first; i < end; ++i) {
        const Box& o = ops[i].box;
        b = {std::min(b.x0, o.x0), std::min(b.y0, o.y0), std::max(b.x1, o.x1), std::max(b.y1, o.y1)};
        digest = Mix(digest, ops[i].hash);
    }
    const int w = b.x1 - b.x0, h = b.y1 - b.y0;
    if (static_cast<int64_t>(w) * h < settings.keptMinPixels) return;
    const int64_t key[8] = {static_cast<int64_t>(digest), static_cast<int64_t>(end - first), 0, 0, 0, 0, 1, 0};
    bool fresh = false;
    const int index = Acquire(key, ops[first].slot, w, h, fresh);
    if (index < 0) return;
    RotatedEntry& e = *rotated[static_cast<size_t>(index)];
    if (fresh) {
        e.composite = true;
        e.buildFirst = buildOps.size();
        e.buildCount = end - first;
        e.originX = b.x0;
        e.originY = b.y0;
        buildOps.insert(buildOps.end(), ops.begin() + static_cast<ptrdiff_t>(first),
                        ops.begin() + static_cast<ptrdiff_t>(end));
    }
    Op& kept = ops[first];
    kept.kind = OpKind::Kept;
    kept.rotated = index;
    kept.box = b;
    kept.offsetX = b.x0;
    kept.offsetY = b.y0;
    for (size_t i = first + 1; i < end; ++i) ops[i].kind = OpKind::Folded;
}

bool SoftwareBackend::Impl::SolidFill(const Op& op) {
    return op.kind == OpKind::Direct && op.padEdges && !op.slot->opaque && op.slot->uniform &&
           op.slot->uniformOf == op.slot->version;
}

// Worth keeping: a draw that costs more than a plain copy, drawn the same last frame.
bool SoftwareBackend::Impl::Keepable(const Op& op) const {
    if (op.kind != OpKind::Direct || op.rotatable || !(op.transformed || op.colourTint) || op.slot->transient ||
        SolidFill(op))
        return false;
    return std::binary_search(prevSorted.begin(), prevSorted.end(), op.hash);
}

// Rotated, scaled and tinted sprites drawn into the frame itself (not the layer)
// may come from kept rasters.
void SoftwareBackend::Impl::FindKeptRasters() {
    for (size_t i = firstOp; i < ops.size(); ++i) {
        if (ops[i].rotatable) {
            FindRotated(ops[i]);
            continue;
        }
        if (!Keepable(ops[i])) continue;
        size_t end = i + 1;
        while (end < ops.size() && ops[end].group == ops[i].group && Keepable(ops[end])) ++end;
        FindKept(i, end);
        i = end - 1;
    }
}

void SoftwareBackend::Impl::FindRotated(Op& op) {
    // The sprite's forward mapping (texel -> output), in steps that move its rim
    // less than settings.visiblePixels: within one step the kept raster is as good.
    const Affine& m = op.m;
    const float det = m.a * m.d - m.b * m.c;
    if (std::fabs(det) < 1e-9f) return;
    const float fa = m.d / det, fb = -m.b / det, fc = -m.c / det, fd = m.a / det;
    const float tw = static_cast<float>(op.slot->raster.w), th = static_cast<float>(op.slot->raster.h);
    const float step = settings.visiblePixels;
    auto q = [step](float v) { return static_cast<int64_t>(std::lround(v / step)); };
    // Where the texture's centre lands; the raster is built for its position to a
    // quarter pixel, so a sprite at rest is drawn exactly where it is.
    const float cx = tw * 0.5f - m.tx, cy = th * 0.5f - m.ty;
    const Vec2 centre{fa * cx + fb * cy, fc * cx + fd * cy};
    // The raster's size follows from the mapping alone, not from where it is drawn.
    const int w = static_cast<int>(std::ceil(std::fabs(fa) * tw + std::fabs(fb) * th)) + 3;
    const int h = static_cast<int>(std::ceil(std::fabs(fc) * tw + std::fabs(fd) * th)) + 3;
    const float originX = std::floor(centre.x - w * 0.5f), originY = std::floor(centre.y - h * 0.5f);
    const float fracX = std::round((centre.x - w * 0.5f - originX) * 4) / 4;
    const float fracY = std::round((centre.y - h * 0.5f - originY) * 4) / 4;
    const int64_t key[8] = {q(fa * tw * 0.5f), q(fb * th * 0.5f), q(fc * tw * 0.5f), q(fd * th * 0.5f),
                            static_cast<int64_t>(fracX * 4), static_cast<int64_t>(fracY * 4), 0, 0};
    const uint64_t digest = Digest(key, op.slot, w, h);
    rotatedSeen.push_back(digest);
    bool fresh = false;
    int index = Find(key, op.slot, w, h, digest);
    if (index < 0) {
        // Moved since last frame: rasterising it for keeping and then copying it
        // costs more than drawing it once, split over the bands, and it is likely
        // still moving. Kept once it has held still for a frame.
        if (!std::binary_search(rotatedSeenBefore.begin(), rotatedSeenBefore.end(), digest)) {
            ++stats.rotatedDirect;
            return;
        }
        index = Acquire(key, op.slot, w, h, fresh);
    }
    if (index < 0) return;  // no room: drawn directly this time
    RotatedEntry* hit = rotated[static_cast<size_t>(index)].get();
    if (fresh) {
        // Raster pixel -> texel, the texture's centre at (w/2, h/2) + the fraction.
        hit->m = m;
        const float rx = w * 0.5f + fracX, ry = h * 0.5f + fracY;
        hit->m.tx = tw * 0.5f - (m.a * rx + m.b * ry);
        hit->m.ty = th * 0.5f - (m.c * rx + m.d * ry);
    }
    op.kind = OpKind::Rotated;
    op.rotated = index;
    op.offsetX = static_cast<int>(originX);
    op.offsetY = static_cast<int>(originY);
    op.box = Box{op.offsetX, op.offsetY, op.offsetX + w, op.offsetY + h}.intersect(op.clip);
}

void SoftwareBackend::Impl::BuildRotated(Impl& self, int thread) {
    for (auto& entry : self.rotated) {
        RotatedEntry& e = *entry;
        if (!e.valid || e.builtBy < 0 || (e.builtBy != thread && !e.shared)) continue;
        if (e.composite) {
            // A shared one: this thread's part of this frame's band of its rows.
            const int n = e.shared ? self.threadCount : 1, part = e.shared ? thread : 0;
            const int r0 = e.shared ? e.buildRow0 : 0, r1 = e.shared ? e.buildRow1 : e.h;
            const Box rows{0, r0 + (r1 - r0) * part / n, e.w, r0 + (r1 - r0) * (part + 1) / n};
            for (int y = rows.y0; y < rows.y1; ++y)
                std::fill_n(e.raster.px.data() + static_cast<size_t>(y) * e.raster.w, e.w, 0u);
            for (size_t k = e.buildFirst; k < e.buildFirst + e.buildCount; ++k) {
                // The same draw, moved to the raster's origin.
                Op op = self.buildOps[k];
                op.box = {op.box.x0 - e.originX, op.box.y0 - e.originY, op.box.x1 - e.originX, op.box.y1 - e.originY};
                if (op.transformed) {
                    op.m.tx += op.m.a * e.originX + op.m.b * e.originY;
                    op.m.ty += op.m.c * e.originX + op.m.d * e.originY;
                } else {
                    op.offsetX += e.originX;
                    op.offsetY += e.originY;
                }
                op.triShiftX += e.originX;
                op.triShiftY += e.originY;
                self.Draw(op, thread, e.raster.view[thread], rows);
            }
            continue;
        }
        // Our own resampler: pixman's rotated bilinear has no fast path (and none at
        // all for the a8b8g8r8 order), and it writes the whole raster, corners zeroed.
        Raster& from = e.slot->raster;
        detail::ResampleBilinear({from.px.data(), from.w, from.h, from.w}, {e.raster.px.data(), e.w, e.h, e.raster.w},
                                 {e.m.a, e.m.b, e.m.c, e.m.d, e.m.tx, e.m.ty},
                                 {.contentRadius = e.slot->contentRadius, .flatCells = &e.slot->flatCells});
    }
}

// Converted copies of textures not drawn for a while go, least recently drawn first,
// while all of them take more than the budget; a texture drawn again converts again.
// Only idle ones go, so a screen that needs more than the budget never converts its
// own textures every frame.
void SoftwareBackend::Impl::TrimTextures() {
    if (frame % static_cast<uint64_t>(settings.trimEveryFrames) != 0) return;
    size_t total = 0;
    idleSlots.clear();
    for (Slot* s : slots) {
        const size_t bytes = s->bytes();
        total += bytes;
        if (bytes > 0 && s->lastUsed + static_cast<uint64_t>(settings.idleFrames) < frame) idleSlots.push_back(s);
    }
    if (total <= settings.textureBytes) return;
    std::sort(idleSlots.begin(), idleSlots.end(), [](const Slot* a, const Slot* b) { return a->lastUsed < b->lastUsed; });
    const uint64_t before = evictions;
    for (Slot* s : idleSlots) {
        if (total <= settings.textureBytes) break;
        total -= s->bytes();
        s->Evict();
        ++evictions;
    }
    if (evictions != before) GiveBackMemory();
}

// glibc keeps freed heap memory for the process unless asked: pictures let go are
// large, and a phone counts what the process holds.
void SoftwareBackend::Impl::GiveBackMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void SoftwareBackend::Impl::TrimPictures() {
    const auto idle = [&](uint64_t used) { return used + static_cast<uint64_t>(settings.idleFrames) < frame; };
    bool released = false;
    if (useUnder) {
        underUsed = frame;
    } else if (under.raster.bytes() > 0 && idle(underUsed)) {
        under.Release();
        released = true;
    }
    if (ahead.raster.bytes() > 0 && idle(aheadUsed)) {
        ahead.Release();
        aheadSeen.clear();
        released = true;
    }
    if (released) GiveBackMemory();
}

}  // namespace engine
