// Draw commands turned into ops, and one op drawn into a band of a picture.
#include "engine/render/detail/software_impl.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace engine {

using namespace soft;

// Turns a frame's draw commands into a flat list of ops and composes one op into one band of an
// output picture. BuildOps empties ops and tris, then BuildCommands splits a command's indices
// into quads and triangle runs, which AddQuad, MeshRun and AddMesh turn into ops that end in Push.
// Ops refer to triangles by position in tris, so the two lists are filled and cleared together.
// Draw later picks the cheapest way to blend an op for its kind, tint and texture, using the
// scratch images of the calling thread's Worker. Background, Fill and CopyRows supply the pixels
// beneath.
soft::Box SoftwareBackend::Impl::ClipBox(const DrawCommand& cmd) const {
    Box b = logical;
    if (!cmd.clipped) return b;
    const Vec2 a = Out({cmd.clip.x, cmd.clip.y});
    const Vec2 z = Out({cmd.clip.x + cmd.clip.width, cmd.clip.y + cmd.clip.height});
    const Box c{static_cast<int>(std::floor(a.x)), static_cast<int>(std::floor(a.y)),
                static_cast<int>(std::ceil(z.x)), static_cast<int>(std::ceil(z.y))};
    return b.intersect(c);
}

// The tint is packed premultiplied: colour (1, 0.5, 0, 0.5) stores 0.5, 0.25, 0 and alpha 0.5. A
// white tint with alpha 0.5 sets tinted but not colourTint, so Over can treat it as an ordinary
// alpha mask in one pass.
void SoftwareBackend::Impl::SetTint(Op& op, const Color& c) {
    const uint8_t a = Byte(c.a);
    op.tinted = a < 255 || c.r < 0.999f || c.g < 0.999f || c.b < 0.999f;
    op.colourTint = c.r < 0.999f || c.g < 0.999f || c.b < 0.999f;
    op.tint = format.Pack(Byte(c.r * c.a), Byte(c.g * c.a), Byte(c.b * c.a), a);
}

// Maps three output points to their texel points; false when degenerate.
bool SoftwareBackend::Impl::Solve(const Vec2 p[3], const Vec2 s[3], Affine& m) {
    // The two edges from point 0 fix the linear part, and point 0 then fixes the shift. Output
    // points (10,10), (20,10), (10,30) with texels (0,0), (20,0), (0,20) give det 200, a = 2, d =
    // 1, tx = -20 and ty = -10. The det test comes first because a triangle with no area has no
    // inverse.
    const float e1x = p[1].x - p[0].x, e1y = p[1].y - p[0].y;
    const float e2x = p[2].x - p[0].x, e2y = p[2].y - p[0].y;
    const float det = e1x * e2y - e2x * e1y;
    if (std::fabs(det) < 1e-6f) return false;
    const float f1x = s[1].x - s[0].x, f1y = s[1].y - s[0].y;
    const float f2x = s[2].x - s[0].x, f2y = s[2].y - s[0].y;
    // [f1 f2] * inverse([e1 e2])
    const float i00 = e2y / det, i01 = -e2x / det, i10 = -e1y / det, i11 = e1x / det;
    m.a = f1x * i00 + f2x * i10;
    m.b = f1x * i01 + f2x * i11;
    m.c = f1y * i00 + f2y * i10;
    m.d = f1y * i01 + f2y * i11;
    m.tx = s[0].x - (m.a * p[0].x + m.b * p[0].y);
    m.ty = s[0].y - (m.c * p[0].x + m.d * p[0].y);
    return true;
}

// Rounds outward, so a pixel that is only partly touched is still inside the box. It reads p[0]
// before the loop, so n must be at least 1.
soft::Box SoftwareBackend::Impl::Bounds(const Vec2* p, int n) {
    float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (int i = 1; i < n; ++i) {
        x0 = std::min(x0, p[i].x);
        x1 = std::max(x1, p[i].x);
        y0 = std::min(y0, p[i].y);
        y1 = std::max(y1, p[i].y);
    }
    return {static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)), static_cast<int>(std::ceil(x1)),
            static_cast<int>(std::ceil(y1))};
}

// Expects four corners in order around the quad, with v[0] and v[2] opposite. An unscaled quad
// becomes a shifted copy, another upright one a transformed draw, a turned one either a
// transformed draw or two covered triangles. Nothing is pushed when the mapping is degenerate or
// the clipped box is empty.
void SoftwareBackend::Impl::AddQuad(Slot* slot, const Vertex* v, const Box& clip) {
    Vec2 p[4], s[4];
    for (int i = 0; i < 4; ++i) {
        p[i] = Out(v[i].position);
        s[i] = {v[i].uv.x * slot->raster.w, v[i].uv.y * slot->raster.h};
    }
    // Corners 0, 1 and 3 fix the mapping; corner 2 is left out so that it can serve as the check
    // for a parallelogram below.
    const Vec2 pp[3] = {p[0], p[1], p[3]}, ss[3] = {s[0], s[1], s[3]};
    Affine m;
    if (!Solve(pp, ss, m)) return;
    // A parallelogram with one mapping: the usual quad. Anything else is a mesh.
    const Vec2 p2{p[1].x + p[3].x - p[0].x, p[1].y + p[3].y - p[0].y};
    const Vec2 s2 = m.Apply(p[2]);
    const bool parallelogram = std::fabs(p2.x - p[2].x) < 0.01f && std::fabs(p2.y - p[2].y) < 0.01f &&
                               std::fabs(s2.x - s[2].x) < 0.05f && std::fabs(s2.y - s[2].y) < 0.05f;
    // The quad is cut along the diagonal from corner 0 to corner 2. Both triangles go into one op,
    // so their coverage is summed in one mask before blending and the diagonal leaves no seam.
    auto asMesh = [&] {
        const uint32_t first = static_cast<uint32_t>(tris.size());
        tris.push_back({{p[0], p[1], p[2]}});
        tris.push_back({{p[0], p[2], p[3]}});
        AddMesh(slot, m, v[0].color, first, 2, clip);
    };
    if (!parallelogram) return asMesh();
    Op op;
    op.slot = slot;
    op.m = m;
    op.clip = clip;
    SetTint(op, v[0].color);
    const bool axisAligned = std::fabs(m.b) < 1e-5f && std::fabs(m.c) < 1e-5f;
    if (axisAligned) {
        // Pixels whose centres lie inside the quad, clamped at the texture's edge.
        const float x0 = std::min({p[0].x, p[1].x, p[2].x}), x1 = std::max({p[0].x, p[1].x, p[2].x});
        const float y0 = std::min({p[0].y, p[1].y, p[2].y}), y1 = std::max({p[0].y, p[1].y, p[2].y});
        // A pixel belongs to the quad when its centre is at or past the left edge and before the
        // right one. Edges at 10.5 and 20.4 give ceil(10.0) = 10 and ceil(19.9) = 20, so columns
        // 10 to 19. Quads that share an edge round it alike, so they neither overlap nor leave a
        // gap.
        op.box = Box{static_cast<int>(std::ceil(x0 - 0.5f)), static_cast<int>(std::ceil(y0 - 0.5f)),
                     static_cast<int>(std::ceil(x1 - 0.5f)), static_cast<int>(std::ceil(y1 - 0.5f))}
                     .intersect(clip);
        if (op.box.empty()) return;
        op.padEdges = true;
        slot->MeasureUniform();
        // Without scaling and with a whole-pixel shift, texel = pixel + offset, so no filtering is
        // needed. An unscaled whole texture placed at x = 100 has tx = -100 and offsetX = -100. A
        // mirrored quad has a or d near -1, fails the test and is sampled through the matrix.
        const bool unit = std::fabs(m.a - 1) < 1e-4f && std::fabs(m.d - 1) < 1e-4f;
        const float rx = std::round(m.tx), ry = std::round(m.ty);
        if (unit && std::fabs(m.tx - rx) < 1e-3f && std::fabs(m.ty - ry) < 1e-3f) {
            op.offsetX = static_cast<int>(rx);
            op.offsetY = static_cast<int>(ry);
        } else {
            op.transformed = true;
        }
        Push(op);
        return;
    }
    // Rotated. With the whole texture on a raster near its drawn size, the texture's
    // own transparent margin gives smooth edges; otherwise cover the quad exactly.
    const float texelsPerPixel = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    const bool wholeTexture = std::fabs(s[0].x) < 0.01f && std::fabs(s[0].y) < 0.01f &&
                              std::fabs(s[2].x - slot->raster.w) < 0.01f &&
                              std::fabs(s[2].y - slot->raster.h) < 0.01f;
    if (!wholeTexture || texelsPerPixel < 0.66f) return asMesh();
    Box full = Bounds(p, 4);
    // One pixel more on each side leaves room for bilinear samples that reach just past the quad's
    // edge.
    op.box = Box{full.x0 - 1, full.y0 - 1, full.x1 + 1, full.y1 + 1}.intersect(clip);
    if (op.box.empty()) return;
    op.transformed = true;
    op.rotatable = !slot->transient && !slot->opaque;
    // For a rotatable op Draw passes the slot on to Resampled, which reads its contentRadius and
    // flatCells, so the measuring is done here while the ops are built.
    if (op.rotatable) slot->MeasureContent();
    Push(op);
}

// The triangles must already be in tris from firstTri on, and count must be at least 1 because the
// first one seeds the box. Edges are padded since the coverage mask shapes the outline; fading the
// texture at its border as well would soften it twice.
void SoftwareBackend::Impl::AddMesh(Slot* slot, const Affine& m, const Color& color, uint32_t firstTri, uint32_t count, const Box& clip) {
    Op op;
    op.slot = slot;
    op.kind = OpKind::Covered;
    op.transformed = true;
    op.padEdges = true;
    op.m = m;
    op.clip = clip;
    SetTint(op, color);
    op.firstTri = firstTri;
    op.triCount = count;
    Box b = Bounds(tris[firstTri].p, 3);
    for (uint32_t i = 1; i < count; ++i) {
        const Box o = Bounds(tris[firstTri + i].p, 3);
        b = {std::min(b.x0, o.x0), std::min(b.y0, o.y0), std::max(b.x1, o.x1), std::max(b.y1, o.y1)};
    }
    op.box = b.intersect(clip);
    if (op.box.empty()) return;
    Push(op);
}

// The hash stands for what the op paints: FindChanges pairs this frame's draws with the last
// frame's by it, so anything that alters the pixels has to change it. The slot's version is mixed
// in so that a changed version does not match the older draw. Triangle corners are included
// because the matrix and box alone do not fix the shape.
void SoftwareBackend::Impl::Push(Op& op) {
    uint64_t h = Mix(reinterpret_cast<uintptr_t>(op.slot), op.slot->version);
    h = Mix(h, static_cast<uint64_t>(op.kind));
    h = Mix(h, Bits(op.m.a));
    h = Mix(h, Bits(op.m.b));
    h = Mix(h, Bits(op.m.c));
    h = Mix(h, Bits(op.m.d));
    h = Mix(h, Bits(op.m.tx));
    h = Mix(h, Bits(op.m.ty));
    h = Mix(h, (static_cast<uint64_t>(op.box.x0) << 32) ^ static_cast<uint32_t>(op.box.y0));
    h = Mix(h, (static_cast<uint64_t>(op.box.x1) << 32) ^ static_cast<uint32_t>(op.box.y1));
    h = Mix(h, op.tint);
    for (uint32_t i = 0; i < op.triCount; ++i)
        for (const Vec2& p : tris[op.firstTri + i].p) h = Mix(Mix(h, Bits(p.x)), Bits(p.y));
    op.hash = h;
    // Left out of the hash because the counter runs on from one BuildOps to the next; with it, an
    // unchanged draw would look new each frame.
    op.group = group;
    ops.push_back(op);
}

// Matches two triangles over four consecutive vertices, such as 4, 5, 6, 4, 6, 7. It checks
// indices only; the caller still has to make sure that the fourth vertex exists.
bool SoftwareBackend::Impl::IsQuadAt(const std::vector<uint32_t>& idx, uint32_t i, uint32_t end) {
    if (i + 6 > end) return false;
    const uint32_t b = idx[i];
    return idx[i + 1] == b + 1 && idx[i + 2] == b + 2 && idx[i + 3] == b && idx[i + 4] == b + 2 &&
           idx[i + 5] == b + 3;
}

void SoftwareBackend::Impl::BuildOps(const DrawList& list) {
    ops.clear();
    tris.clear();
    // BuildCommands raises group before using it, so this list's first command gets groupBase + 1.
    groupBase = group;
    BuildCommands(list.vertices(), list.indices(), list.commands().data(), list.commands().size());
}

void SoftwareBackend::Impl::BuildCommands(const std::vector<Vertex>& verts, const std::vector<uint32_t>& idx, const DrawCommand* commands,
                                          size_t count) {
    for (const DrawCommand& cmd : std::span(commands, count)) {
        // Counted before the skips below, so a command's number depends on its place in the list
        // and not on whether earlier commands were visible.
        ++group;
        if (cmd.indexCount == 0) continue;
        const Box clip = ClipBox(cmd);
        if (clip.empty()) continue;
        Slot* slot = Upload(cmd.texture);
        if (!slot) continue;
        uint32_t i = cmd.firstIndex;
        // The command's range is cut to the index list, which keeps the reads of idx in this loop
        // and in MeshRun inside it. One or two indices left over at the end are ignored.
        const uint32_t end = std::min<uint32_t>(cmd.firstIndex + cmd.indexCount, static_cast<uint32_t>(idx.size()));
        while (i + 3 <= end) {
            if (IsQuadAt(idx, i, end) && idx[i] + 3 < verts.size()) {
                AddQuad(slot, &verts[idx[i]], clip);
                i += 6;
                continue;
            }
            // Moves i forward by at least one triangle, which is what lets this loop end.
            MeshRun(slot, verts, idx, i, end, clip);
        }
    }
}

// A run of triangles sharing one mapping becomes one covered draw, so their shared
// edges add up to full coverage.
void SoftwareBackend::Impl::MeshRun(Slot* slot, const std::vector<Vertex>& verts, const std::vector<uint32_t>& idx, uint32_t& i,
                                    uint32_t end, const Box& clip) {
    Affine m;
    bool have = false;
    const uint32_t first = static_cast<uint32_t>(tris.size());
    Color color;
    while (i + 3 <= end) {
        // A quad ends the run so that BuildCommands can send it to AddQuad. The test waits for
        // have: a quad pattern whose vertices are out of range also lands here, and stopping
        // before any progress would loop forever.
        if (have && IsQuadAt(idx, i, end)) break;
        const uint32_t a = idx[i], b = idx[i + 1], c = idx[i + 2];
        if (a >= verts.size() || b >= verts.size() || c >= verts.size()) {
            i += 3;
            continue;
        }
        Vec2 p[3], s[3];
        const Vertex* v[3] = {&verts[a], &verts[b], &verts[c]};
        for (int k = 0; k < 3; ++k) {
            p[k] = Out(v[k]->position);
            s[k] = {v[k]->uv.x * slot->raster.w, v[k]->uv.y * slot->raster.h};
        }
        Affine t;
        // Triangles with no area are passed over without ending the run, as are those with indices
        // out of range above.
        if (!Solve(p, s, t)) {
            i += 3;
            continue;
        }
        // Compared with the run's first mapping, so small differences cannot add up along the run.
        // On a break i still points at this triangle, and the next call starts with it.
        if (have && (std::fabs(t.a - m.a) > 1e-3f || std::fabs(t.b - m.b) > 1e-3f || std::fabs(t.c - m.c) > 1e-3f ||
                     std::fabs(t.d - m.d) > 1e-3f || std::fabs(t.tx - m.tx) > 0.05f ||
                     std::fabs(t.ty - m.ty) > 0.05f))
            break;
        if (!have) {
            m = t;
            color = v[0]->color;
            have = true;
        }
        tris.push_back({{p[0], p[1], p[2]}});
        i += 3;
    }
    const uint32_t count = static_cast<uint32_t>(tris.size()) - first;
    if (have && count > 0) AddMesh(slot, m, color, first, count, clip);
}

void SoftwareBackend::Impl::Fill(pixman_image_t* img, const OutFormat& f, uint32_t px, const Box& b) {
    if (b.empty()) return;
    uint8_t r, g, bl, a;
    f.Unpack(px, r, g, bl, a);
    // Multiplying by 257 widens 8 bits to pixman's 16 exactly: 0 stays 0 and 255 becomes 65535.
    const pixman_color_t c{static_cast<uint16_t>(r * 257), static_cast<uint16_t>(g * 257),
                           static_cast<uint16_t>(bl * 257), static_cast<uint16_t>(a * 257)};
    const pixman_box32_t box{b.x0, b.y0, b.x1, b.y1};
    pixman_image_fill_boxes(PIXMAN_OP_SRC, img, &c, 1, &box);
}

void SoftwareBackend::Impl::Background(pixman_image_t* img, const Box& band) const {
    // Bars outside the logical screen are black; the screen gets the clear colour.
    const uint32_t black = format.Pack(0, 0, 0, 255);
    const Box l = logical.intersect(band);
    // Without any logical area in the band, the edges of l are no use for placing the bars, so the
    // whole band is filled black.
    if (l.empty()) {
        Fill(img, format, black, band);
        return;
    }
    // The top and bottom bars take the full width and the side bars just the rows of l, so the
    // five boxes cover the band without overlap. With band {0, 0, 1280, 256} and l {0, 152, 1280,
    // 256} the top bar is 152 rows high and the other three bars are empty, which Fill skips.
    Fill(img, format, black, {band.x0, band.y0, band.x1, l.y0});
    Fill(img, format, black, {band.x0, l.y1, band.x1, band.y1});
    Fill(img, format, black, {band.x0, l.y0, l.x0, l.y1});
    Fill(img, format, black, {l.x1, l.y0, band.x1, l.y1});
    Fill(img, format, clearPx, l);
}

// Adds one triangle's antialiased coverage to the mask, whose pixel (0, 0) is output pixel (ox,
// oy). With the corners sorted by y, a horizontal cut through the middle one leaves at most two
// trapezoids, the shape pixman rasterizes.
void SoftwareBackend::Impl::TriangleTraps(const Tri& t, int ox, int oy, pixman_image_t* mask) {
    Vec2 v[3] = {{t.p[0].x - ox, t.p[0].y - oy}, {t.p[1].x - ox, t.p[1].y - oy}, {t.p[2].x - ox, t.p[2].y - oy}};
    std::sort(v, v + 3, [](const Vec2& a, const Vec2& b) { return a.y < b.y; });
    auto fx = [](float f) { return pixman_double_to_fixed(f); };
    auto line = [&](Vec2 a, Vec2 b) {
        pixman_line_fixed_t l;
        l.p1 = {fx(a.x), fx(a.y)};
        l.p2 = {fx(b.x), fx(b.y)};
        return l;
    };
    const Vec2 a = v[0], b = v[1], c = v[2];
    if (c.y - a.y < 1e-4f) return;
    // Is b left of the long edge a -> c?
    const float cross = (c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x);
    const bool bLeft = cross > 0;
    const pixman_line_fixed_t ac = line(a, c);
    // The halves above and below b: the short edge on b's side, the long one opposite.
    auto half = [&](Vec2 from, Vec2 to) {
        // A flat top or bottom makes one of the halves empty, and a trapezoid without height is
        // not worth passing on.
        if (to.y - from.y <= 1e-4f) return;
        pixman_trapezoid_t trap;
        trap.top = fx(from.y);
        trap.bottom = fx(to.y);
        trap.left = bLeft ? line(from, to) : ac;
        trap.right = bLeft ? ac : line(from, to);
        pixman_rasterize_trapezoid(mask, &trap, 0, 0);
    };
    half(a, b);
    half(b, c);
}

// The scratch masks grow and do not shrink, each side by itself, so after a few draws most calls
// return at once. Draw clears the part it uses, so old coverage may remain here.
void SoftwareBackend::Impl::EnsureCoverage(Worker& w, int width, int height) {
    if (w.covW >= width && w.covH >= height) return;
    w.covW = std::max(w.covW, width);
    w.covH = std::max(w.covH, height);
    // a8 rows are padded to 4 bytes by pixman's stride rule.
    const int stride = (w.covW + 3) / 4;
    // The old view points into px, so it is let go before the assignment can move that storage.
    w.cov.Release();
    w.cov.px.assign(static_cast<size_t>(stride) * w.covH, 0);
    w.cov.w = w.covW;
    w.cov.h = w.covH;
    w.cov.view[0] = pixman_image_create_bits(PIXMAN_a8, w.covW, w.covH, w.cov.px.data(), stride * 4);
    w.cov.views = 1;
    w.covCA.Reset(format.pixman, w.covW, w.covH, 1, false);
    // The flag belongs to the image and is therefore set after Reset. It makes pixman use the
    // mask's red, green and blue for their own channels instead of its alpha for all of them.
    pixman_image_set_component_alpha(w.covCA.view[0], 1);
}

// src OVER dest, src's colours times the op's tint. A colour tint is two passes:
// dest fades by the tinted alpha (OUT_REVERSE), then the tinted colour adds on
// (component-alpha ADD); one OVER with a component-alpha mask would blend each
// channel by its own tint instead of by alpha.
void SoftwareBackend::Impl::Over(Worker& w, const Op& op, pixman_image_t* src, pixman_image_t* coverage, pixman_image_t* dest,
                                 int sx, int sy, const Box& b) {
    const int bw = b.x1 - b.x0, bh = b.y1 - b.y0;
    if (!op.colourTint) {
        pixman_image_t* mask = coverage;
        // Coverage that arrives here already has the tint multiplied in by Draw, so the solid tint
        // is used just when there is no coverage.
        if (!coverage && op.tinted) {
            w.solidPx = op.tint;
            mask = w.solid;
        }
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dest, sx, sy, 0, 0, b.x0, b.y0, bw, bh);
        return;
    }
    pixman_image_t* fade = coverage;
    pixman_image_t* add = coverage;
    if (!coverage) {
        w.solidPx = op.tint;
        w.solidCAPx = op.tint;
        fade = w.solid;
        add = w.solidCA;
    }
    // One coverage image serves both passes: the fade must read its alpha alone, the add its
    // separate channels. For opaque source red 200, premultiplied tint red 0.25 with alpha 0.5 and
    // dest red 100, the fade leaves 50 and the add brings 50, so 100.
    if (coverage) pixman_image_set_component_alpha(coverage, 0);
    pixman_image_composite32(PIXMAN_OP_OUT_REVERSE, src, fade, dest, sx, sy, 0, 0, b.x0, b.y0, bw, bh);
    if (coverage) pixman_image_set_component_alpha(coverage, 1);
    pixman_image_composite32(PIXMAN_OP_ADD, src, add, dest, sx, sy, 0, 0, b.x0, b.y0, bw, bh);
}

// src sampled through m (output pixel -> texel) over box b, times the tint, blended
// straight over dest's pixels: one pass, where a raster in between and its copy
// cost as much again for the big turned pictures.
void SoftwareBackend::Impl::Resampled(const detail::PixelRows& src, const Affine& m, bool clampEdges, uint32_t tint,
                                      pixman_image_t* dest, const Box& b, const Slot* content) {
    const int bw = b.x1 - b.x0, bh = b.y1 - b.y0;
    const int stride = pixman_image_get_stride(dest) / 4;
    // Pixels are written straight to memory, outside pixman's own clipping, so b has to lie within
    // dest and dest must have 32-bit pixels.
    uint32_t* at = pixman_image_get_data(dest) + static_cast<ptrdiff_t>(b.y0) * stride + b.x0;
    // Pixel (0, 0) of the rows is output pixel b.x0, b.y0.
    const detail::ResampleMap map{m.a, m.b, m.c, m.d, m.tx + m.a * b.x0 + m.b * b.y0, m.ty + m.c * b.x0 + m.d * b.y0};
    detail::ResampleOptions options{.clampEdges = clampEdges, .tint = tint, .over = true};
    if (content) {
        options.contentRadius = content->contentRadius;
        options.flatCells = &content->flatCells;
    }
    detail::ResampleBilinear(src, {at, bw, bh, stride}, map, options);
}

// The tests run from special cases to the general one, and later branches rely on earlier ones
// having returned. Calls that run at once need different thread numbers: the Worker's scratch
// images are shared state, and so are the repeat mode, transform and component-alpha flag set on a
// view.
void SoftwareBackend::Impl::Draw(const Op& op, int thread, pixman_image_t* dest, const Box& band) {
    if (op.kind == OpKind::Folded) return;
    Worker& w = workers[thread];
    const Box b = op.box.intersect(band);
    if (b.empty()) return;
    const int bw = b.x1 - b.x0, bh = b.y1 - b.y0;
    if (op.kind == OpKind::Kept) {
        // Tint and all are in the raster already.
        pixman_image_composite32(PIXMAN_OP_OVER, rotated[static_cast<size_t>(op.rotated)]->raster.view[thread],
                                 nullptr, dest, b.x0 - op.offsetX, b.y0 - op.offsetY, 0, 0, b.x0, b.y0, bw, bh);
        return;
    }
    if (op.kind == OpKind::Group) {
        const RotatedEntry& e = *rotated[static_cast<size_t>(op.rotated)];
        // The entry's w and h can be smaller than its raster, so the raster's width is passed
        // separately as the row stride.
        Resampled({const_cast<uint32_t*>(e.raster.px.data()), e.w, e.h, e.raster.w}, op.m, false,
                  op.tinted ? op.tint : kNoTint, dest, b);
        return;
    }
    if (op.kind == OpKind::Rotated) {
        RotatedEntry& e = *rotated[static_cast<size_t>(op.rotated)];
        if (op.colourTint) {
            // A pure shift sends the colour tint through the one-pass sampler, where Over would
            // need two passes.
            const Affine shift{.tx = static_cast<float>(-op.offsetX), .ty = static_cast<float>(-op.offsetY)};
            Resampled({e.raster.px.data(), e.w, e.h, e.raster.w}, shift, false, op.tint, dest, b);
        } else {
            Over(w, op, e.raster.view[thread], nullptr, dest, b.x0 - op.offsetX, b.y0 - op.offsetY, b);
        }
        return;
    }
    if (SolidFill(op)) {
        // A stretched plain colour (a dim layer, a panel): one solid fill.
        w.solidPx = op.tinted ? detail::MultiplyChannels(op.slot->uniformPx, op.tint) : op.slot->uniformPx;
        pixman_image_composite32(PIXMAN_OP_OVER, w.solid, nullptr, dest, 0, 0, 0, 0, b.x0, b.y0, bw, bh);
        return;
    }
    if (op.kind == OpKind::Direct && !op.slot->opaque && (op.transformed || (op.colourTint && !op.slot->alphaOnly))) {
        // pixman's general paths (scaled or turned bilinear, colour tints) cost several
        // times ours; white art samples as its own alpha, so the tint gives its colour.
        const Affine m = op.transformed ? op.m
                                        : Affine{.tx = static_cast<float>(op.offsetX), .ty = static_cast<float>(op.offsetY)};
        const Raster& r = op.slot->raster;
        // A rotated sprite drawn directly skips its clear texels as a kept one does.
        Resampled({const_cast<uint32_t*>(r.px.data()), r.w, r.h, r.w}, m, op.padEdges,
                  op.tinted ? op.tint : kNoTint, dest, b, op.rotatable ? op.slot : nullptr);
        return;
    }
    if (op.kind == OpKind::Direct && op.slot->alphaOnly) {
        // Tint (white when untinted) through the art's alpha: one pass.
        pixman_image_t* alpha = op.slot->alphaPlain[thread];
        pixman_image_set_repeat(alpha, PIXMAN_REPEAT_PAD);
        w.solidPx = op.tinted ? op.tint : format.Pack(255, 255, 255, 255);
        pixman_image_composite32(PIXMAN_OP_OVER, w.solid, alpha, dest, 0, 0, b.x0 + op.offsetX, b.y0 + op.offsetY,
                                 b.x0, b.y0, bw, bh);
        return;
    }
    pixman_image_t* src = op.slot->raster.view[thread];
    pixman_image_set_repeat(src, op.padEdges ? PIXMAN_REPEAT_PAD : PIXMAN_REPEAT_NONE);
    if (op.kind == OpKind::Direct) {
        if (!op.transformed) {
            // The transform set on src below stays with that image, so unshifted copies use a
            // separate view that gets no transform in this function.
            pixman_image_t* plain = op.slot->plain[thread];
            pixman_image_set_repeat(plain, PIXMAN_REPEAT_PAD);
            Over(w, op, plain, nullptr, dest, b.x0 + op.offsetX, b.y0 + op.offsetY, b);
        } else {
            const pixman_transform_t t = ToPixman(op.m);
            pixman_image_set_transform(src, &t);
            Over(w, op, src, nullptr, dest, b.x0, b.y0, b);
        }
        return;
    }
    // Covered: coverage of the triangles, times the tint, masks the texture.
    EnsureCoverage(w, bw, bh);
    pixman_image_t* cov = w.cov.view[0];
    // The mask may be larger than this box and still hold an earlier draw, so the bw by bh corner
    // is cleared before coverage is added up.
    const pixman_color_t zero{0, 0, 0, 0};
    const pixman_box32_t all{0, 0, bw, bh};
    pixman_image_fill_boxes(PIXMAN_OP_SRC, cov, &zero, 1, &all);
    for (uint32_t i = 0; i < op.triCount; ++i)
        TriangleTraps(tris[op.firstTri + i], b.x0 + op.triShiftX, b.y0 + op.triShiftY, cov);
    pixman_image_t* covMask = cov;
    // A colour tint needs four channels, so tint times coverage goes into covCA. A plain alpha
    // tint scales the a8 mask in place: coverage 200 under tint alpha 128 becomes about 100.
    if (op.tinted && op.colourTint) {
        w.solidPx = op.tint;
        pixman_image_composite32(PIXMAN_OP_SRC, w.solid, cov, w.covCA.view[0], 0, 0, 0, 0, 0, 0, bw, bh);
        covMask = w.covCA.view[0];
    } else if (op.tinted) {
        w.solidPx = op.tint;
        pixman_image_composite32(PIXMAN_OP_IN, w.solid, nullptr, cov, 0, 0, 0, 0, 0, 0, bw, bh);
    }
    const pixman_transform_t t = ToPixman(op.m);
    pixman_image_set_transform(src, &t);
    // The source starts at b.x0, b.y0 because the transform takes output pixels, while the mask
    // starts at its own corner, (0, 0).
    Over(w, op, src, op.colourTint ? covMask : cov, dest, b.x0, b.y0, b);
}

// Reads and writes the box at the same coordinates in both images, and SRC replaces the old
// pixels, alpha included, instead of blending.
void SoftwareBackend::Impl::CopyRows(pixman_image_t* from, pixman_image_t* to, const Box& b) {
    pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, b.x0, b.y0, 0, 0, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
}

}  // namespace engine
