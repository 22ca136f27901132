#include "client/window/shape_meshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vantrel::client::window {
namespace {

struct V {
    float x, y, z;
};
V Sub(const MeshVertex& a, const MeshVertex& b) { return {a.px - b.px, a.py - b.py, a.pz - b.pz}; }
V Cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The renderer skips the faces that turn away from the camera: a triangle wound the wrong way
// would vanish from the arena when seen from the front and show when seen from behind.
TEST(ShapeMeshes, EveryTriangleRunsCounterClockwiseSeenFromOutsideAndStaysInTheUnitBox) {
    struct Case {
        const char* name;
        MeshData mesh;
    };
    const Case cases[] = {{"box", BuildBoxMesh()},         {"sphere", BuildSphereMesh()},
                          {"coarse sphere", BuildSphereMesh(6, 4)}, {"cylinder", BuildCylinderMesh()},
                          {"plane", BuildPlaneMesh()},     {"quad", BuildQuadMesh()},
                          {"divided box", BuildBoxMesh(4, 1, 2)}, {"divided plane", BuildPlaneMesh(3, 2)},
                          {"half sphere", BuildHemisphereMesh(8, 3)}, {"open cylinder", BuildCylinderMesh(12, false)},
                          {"coarsest sphere", BuildSphereMesh(4, 2)}, {"coarsest half sphere", BuildHemisphereMesh(4, 1)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshData& m = c.mesh;
        ASSERT_FALSE(m.indices.empty());
        ASSERT_EQ(m.indices.size() % 3, 0u);
        int faces = 0, inwards = 0, firstInwards = -1, flat = 0;
        for (std::size_t i = 0; i < m.indices.size(); i += 3) {
            ASSERT_LT(m.indices[i + 2], m.vertices.size());
            const MeshVertex& a = m.vertices[m.indices[i]];
            const MeshVertex& b = m.vertices[m.indices[i + 1]];
            const MeshVertex& d = m.vertices[m.indices[i + 2]];
            V n = Cross(Sub(b, a), Sub(d, a));
            float area2 = std::sqrt(Dot(n, n));
            // A triangle without area shows nothing and costs as much to draw as one that shows.
            if (area2 < 1e-6f) {
                ++flat;
                continue;
            }
            ++faces;
            // The vertex normals (averaged over the triangle) say where outside is.
            V out{a.nx + b.nx + d.nx, a.ny + b.ny + d.ny, a.nz + b.nz + d.nz};
            if (Dot(n, out) <= 0 && inwards++ == 0) firstInwards = static_cast<int>(i / 3);
        }
        EXPECT_GT(faces, 0);
        EXPECT_EQ(inwards, 0) << "wound inwards, the first: triangle " << firstInwards;
        EXPECT_EQ(flat, 0) << "triangles without area";
        for (const MeshVertex& v : m.vertices)
            for (float p : {v.px, v.py, v.pz}) EXPECT_LE(std::fabs(p), 0.5f + 1e-6f);
    }
}

// The ground and the walls are drawn divided into cells: the cells must cover each face exactly,
// or the sky shows through a crack or a cell is drawn twice.
TEST(ShapeMeshes, ADividedBoxOrPlaneCoversEachFaceOnceWithItsCells) {
    struct Case {
        const char* name;
        MeshData mesh;
        int faces;
        std::size_t triangles;
    };
    const Case cases[] = {{"box", BuildBoxMesh(), 6, 12},
                          // x 4, y 1, z 2: the faces across x have 1 × 2 cells, across y 2 × 4, across z 4 × 1
                          {"divided box", BuildBoxMesh(4, 1, 2), 6, 2 * 2 * (2 + 8 + 4)},
                          {"divisions below one", BuildBoxMesh(0, -3, 1), 6, 12},
                          {"divided plane", BuildPlaneMesh(3, 5), 1, 2 * 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshData& m = c.mesh;
        EXPECT_EQ(m.indices.size(), 3 * c.triangles);
        // Area per outward direction (+x, -x, +y, -y, +z, -z): a unit face each, no more, no less.
        float area[6] = {};
        for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
            const MeshVertex& a = m.vertices[m.indices[i]];
            V n = Cross(Sub(m.vertices[m.indices[i + 1]], a), Sub(m.vertices[m.indices[i + 2]], a));
            const float comps[3] = {n.x, n.y, n.z};
            for (int axis = 0; axis < 3; ++axis)
                if (std::fabs(comps[axis]) > 1e-6f) area[2 * axis + (comps[axis] > 0 ? 0 : 1)] += 0.5f * std::fabs(comps[axis]);
        }
        float total = 0;
        for (float a : area) {
            if (a > 0) {
                EXPECT_NEAR(a, 1.0f, 1e-4f);
            }
            total += a;
        }
        EXPECT_NEAR(total, static_cast<float>(c.faces), 1e-4f);
    }
}

// A ball far away is drawn with few divisions, but never so few that its outline visibly strays
// from the circle; one that fills the view keeps the finest mesh.
TEST(ShapeMeshes, TheDivisionsOfARoundShapeFollowItsSizeOnTheScreen) {
    EXPECT_EQ(RoundLevelFor(0.5f), 0);
    EXPECT_EQ(kRoundSlices[RoundLevelFor(5000)], 24);
    EXPECT_EQ(kRoundSlices[RoundLevelFor(1e9f)], 24);
    int previous = 0;
    for (float px = 0.25f; px < 400; px *= 1.1f) {
        int level = RoundLevelFor(px);
        EXPECT_GE(level, previous) << "a bigger ball got a coarser mesh at " << px << " px";
        previous = level;
        if (level < kRoundLevels - 1) EXPECT_LE(OutlineError(px, kRoundSlices[level]), 0.5f) << px << " px";
        // The level chosen is the coarsest that is fine enough.
        if (level > 0) EXPECT_GT(OutlineError(px, kRoundSlices[level - 1]), 0.5f) << px << " px";
    }
    for (int slices : kRoundSlices) {
        MeshData sphere = BuildSphereMesh(slices, SphereStacks(slices));
        // Two triangles a cell, one a cell at each pole.
        EXPECT_EQ(sphere.indices.size(), static_cast<std::size_t>(6 * slices * (SphereStacks(slices) - 1)));
    }
}

}  // namespace
}  // namespace vantrel::client::window
