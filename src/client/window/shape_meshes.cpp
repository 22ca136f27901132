/*
 * Builds the vertex and index lists of the unit shapes and picks how finely a round one is
 * divided. Flat shapes go cell by cell through AddQuad, which gives each cell four vertices of its
 * own, so a face keeps one normal up to its edge. The sphere and half sphere share SphereRows, and
 * the cylinder makes its wall and caps in turn. Each builder fills a fresh MeshData and returns
 * it, so calls share no state and may come in any order.
 */
#include "client/window/shape_meshes.h"

#include <algorithm>
#include <cmath>

namespace vantrel::client::window {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kPiF = 3.14159265358979323846f;

// The corners must run counter-clockwise seen from the side the normal points to; the triangles
// 0-1-2 and 0-2-3 keep that order. `base` is read before the vertices are added, so the indices
// point at this quad's own four.
void AddQuad(MeshData& m, const float corners[4][3], const float normal[3]) {
    auto base = static_cast<std::uint32_t>(m.vertices.size());
    for (int i = 0; i < 4; ++i)
        m.vertices.push_back({corners[i][0], corners[i][1], corners[i][2], normal[0], normal[1], normal[2]});
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
}

}  // namespace

// The middle of a polygon's side lies at radius × cos(pi / slices) from the centre, and the rest
// of the radius is the gap. Radius 10 with 4 slices gives about 2.9 pixels, with 12 slices about
// 0.34.
float OutlineError(float pixelRadius, int slices) {
    return pixelRadius * (1.0f - std::cos(kPiF / static_cast<float>(slices)));
}

// The error shrinks as slices grow, so the first level that passes is the coarsest; this needs
// kRoundSlices in rising order. For radius 10 and a limit of 0.5, 4, 6 and 8 slices fail and 12
// passes, giving level 3.
int RoundLevelFor(float pixelRadius, float maxErrorPixels) {
    for (int level = 0; level < kRoundLevels; ++level)
        if (OutlineError(pixelRadius, kRoundSlices[level]) <= maxErrorPixels) return level;
    // With a limit of 0.5 this is reached from a radius of about 58 pixels, where even 24 slices
    // stray too far.
    return kRoundLevels - 1;
}

MeshData BuildBoxMesh(int xDivisions, int yDivisions, int zDivisions) {
    MeshData m;
    // A count of zero or less becomes 1, which also keeps the divisions below from dividing by
    // zero. Divisions of 2, 1, 1 give 10 cells: one on each x face, two on each of the other four.
    const int divisions[3] = {std::max(xDivisions, 1), std::max(yDivisions, 1), std::max(zDivisions, 1)};
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {-1.0f, 1.0f}) {
            float n[3] = {0, 0, 0};
            n[axis] = sign;
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const int nu = divisions[u], nv = divisions[v];
            const float du = 1.0f / static_cast<float>(nu), dv = 1.0f / static_cast<float>(nv);
            // Corners of a cell in u, v order; u × v points along +axis, so the far face goes
            // round one way and the near face the other.
            const int uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int iu = 0; iu < nu; ++iu)
                for (int iv = 0; iv < nv; ++iv) {
                    float c[4][3];
                    for (int i = 0; i < 4; ++i) {
                        // Taking the corners backwards on the negative side turns the winding
                        // round, so that face also runs counter-clockwise from outside.
                        int k = sign > 0 ? i : 3 - i;
                        c[i][axis] = 0.5f * sign;
                        c[i][u] = -0.5f + static_cast<float>(iu + uv[k][0]) * du;
                        c[i][v] = -0.5f + static_cast<float>(iv + uv[k][1]) * dv;
                    }
                    AddQuad(m, c, n);
                }
        }
    return m;
}

namespace {

/// Rows of a sphere from the pole (phi 0) down to `lastPhi`, in `stacks` steps.
MeshData SphereRows(int slices, int stacks, float lastPhi) {
    MeshData m;
    for (int st = 0; st <= stacks; ++st) {
        float phi = lastPhi * static_cast<float>(st) / static_cast<float>(stacks);
        // One vertex more than there are slices: the last column lies on the first, so a row is
        // slices + 1 long and the cells need no wrap-around.
        for (int sl = 0; sl <= slices; ++sl) {
            float theta = kTwoPi * static_cast<float>(sl) / static_cast<float>(slices);
            float x = std::sin(phi) * std::cos(theta), y = std::cos(phi), z = std::sin(phi) * std::sin(theta);
            // The point on the unit sphere is its own normal; half of it is the position on a
            // sphere of diameter 1.
            m.vertices.push_back({x * 0.5f, y * 0.5f, z * 0.5f, x, y, z});
        }
    }
    // A cell touching a pole is a triangle: the other half of its quad would have no area, yet
    // cost as much to hand over and set up as a visible one.
    const bool southPole = lastPhi >= kPiF;
    auto row = static_cast<std::uint32_t>(slices + 1);
    for (int st = 0; st < stacks; ++st)
        for (int sl = 0; sl < slices; ++sl) {
            std::uint32_t a = static_cast<std::uint32_t>(st) * row + static_cast<std::uint32_t>(sl);
            std::uint32_t b = a + row;
            // In the first row `a` and `a + 1` are both the pole, so this half is left out there.
            // With 4 slices and 2 stacks each row keeps one triangle a slice, 8 in all.
            if (st > 0)
                for (std::uint32_t i : {a, a + 1, b}) m.indices.push_back(i);
            if (!(southPole && st == stacks - 1))
                for (std::uint32_t i : {a + 1, b + 1, b}) m.indices.push_back(i);
        }
    return m;
}

}  // namespace

MeshData BuildSphereMesh(int slices, int stacks) { return SphereRows(slices, stacks, kPiF); }

// Stopping at a quarter turn leaves the last row on the equator, not at a pole, so its cells keep
// their lower triangles.
MeshData BuildHemisphereMesh(int slices, int stacks) { return SphereRows(slices, stacks, 0.5f * kPiF); }

MeshData BuildCylinderMesh(int slices, bool caps) {
    MeshData m;
    for (int sl = 0; sl <= slices; ++sl) {
        float theta = kTwoPi * static_cast<float>(sl) / static_cast<float>(slices);
        float x = std::cos(theta), z = std::sin(theta);
        // Vertices come in pairs, bottom then top, so column `sl` starts at index sl * 2.
        m.vertices.push_back({x * 0.5f, -0.5f, z * 0.5f, x, 0, z});
        m.vertices.push_back({x * 0.5f, 0.5f, z * 0.5f, x, 0, z});
    }
    for (int sl = 0; sl < slices; ++sl) {
        auto a = static_cast<std::uint32_t>(sl * 2);
        for (std::uint32_t i : {a, a + 1, a + 2, a + 2, a + 1, a + 3}) m.indices.push_back(i);
    }
    if (!caps) return m;
    // The caps get their own ring of vertices, since their normals point along y while the wall's
    // point outward.
    for (float y : {-0.5f, 0.5f}) {
        auto center = static_cast<std::uint32_t>(m.vertices.size());
        m.vertices.push_back({0, y, 0, 0, y * 2, 0});
        for (int sl = 0; sl <= slices; ++sl) {
            float theta = kTwoPi * static_cast<float>(sl) / static_cast<float>(slices);
            m.vertices.push_back({std::cos(theta) * 0.5f, y, std::sin(theta) * 0.5f, 0, y * 2, 0});
        }
        for (int sl = 0; sl < slices; ++sl) {
            std::uint32_t a = center + 1 + static_cast<std::uint32_t>(sl);
            // The ring turns the same way for both caps, so the top one swaps its last two corners
            // to face up.
            if (y > 0)
                for (std::uint32_t i : {center, a + 1, a}) m.indices.push_back(i);
            else
                for (std::uint32_t i : {center, a, a + 1}) m.indices.push_back(i);
        }
    }
    return m;
}

MeshData BuildPlaneMesh(int xDivisions, int zDivisions) {
    MeshData m;
    const int nx = std::max(xDivisions, 1), nz = std::max(zDivisions, 1);
    const float n[3] = {0, 1, 0};
    // Neighbouring cells work out their shared edge with the same call, so no gap can open between
    // them.
    auto at = [](int i, int cells) { return -0.5f + static_cast<float>(i) / static_cast<float>(cells); };
    for (int ix = 0; ix < nx; ++ix)
        for (int iz = 0; iz < nz; ++iz) {
            const float c[4][3] = {{at(ix, nx), 0, at(iz, nz)},
                                   {at(ix, nx), 0, at(iz + 1, nz)},
                                   {at(ix + 1, nx), 0, at(iz + 1, nz)},
                                   {at(ix + 1, nx), 0, at(iz, nz)}};
            AddQuad(m, c, n);
        }
    return m;
}

MeshData BuildQuadMesh() {
    MeshData m;
    // Up the left side first, then across: that order is counter-clockwise seen from -z, matching
    // the normal.
    const float c[4][3] = {{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}};
    const float n[3] = {0, 0, -1};
    AddQuad(m, c, n);
    return m;
}

}  // namespace vantrel::client::window
