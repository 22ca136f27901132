#pragma once
// The unit meshes the window draws shapes with, built on the CPU: positions and outward normals,
// indexed triangles. Each fits the box -0.5..0.5 on every axis, so a shape's full-extent size is
// its scale. Every triangle runs counter-clockwise seen from outside (right-handed), so the
// renderer can skip the faces that turn away from the camera.

#include <cstdint>
#include <vector>

namespace vantrel::client::window {

struct MeshVertex {
    float px, py, pz;
    float nx, ny, nz;
};

struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
};

/// The divisions of the round meshes, coarse to fine: a ball or a cylinder far away is drawn with
/// fewer, so a software renderer does not shade many triangles smaller than a pixel. The
/// coarsest (a ball of 8 triangles) serves the limbs of far fighters, a pixel or two wide.
constexpr int kRoundSlices[] = {4, 6, 8, 12, 16, 24};
constexpr int kRoundLevels = static_cast<int>(sizeof kRoundSlices / sizeof kRoundSlices[0]);
/// The stacks of a sphere of `slices`, pole to pole: about as fine as the slices.
constexpr int SphereStacks(int slices) { return slices * 2 / 3; }
/// The stacks of a half sphere of `slices`, pole to equator.
constexpr int HemisphereStacks(int slices) { return (SphereStacks(slices) + 1) / 2; }
/// The coarsest level (index into kRoundSlices) whose outline strays from the true circle of
/// `pixelRadius` by at most `maxErrorPixels`; the finest when none is fine enough.
int RoundLevelFor(float pixelRadius, float maxErrorPixels = 0.5f);
/// How far a circle of `pixelRadius` drawn as a polygon of `slices` sides strays from the true
/// outline, in pixels.
float OutlineError(float pixelRadius, int slices);

/// A cube with flat faces, each face divided into a grid: `divisions` cells along x, y and z
/// (at least 1 each). A large box is drawn divided, so what is worked out per vertex (the fog)
/// stays true across its faces.
MeshData BuildBoxMesh(int xDivisions = 1, int yDivisions = 1, int zDivisions = 1);
/// A sphere of diameter 1 with `slices` around and `stacks` from pole to pole.
MeshData BuildSphereMesh(int slices = 24, int stacks = 16);
/// The upper half (y >= 0) of BuildSphereMesh, open at the equator: `stacks` from the pole down.
/// The ends of a solid capsule, whose lower halves lie inside its body.
MeshData BuildHemisphereMesh(int slices = 24, int stacks = 8);
/// An upright cylinder of diameter 1 and height 1, with flat caps unless `caps` is false (the
/// body of a solid capsule, whose ends cover them).
MeshData BuildCylinderMesh(int slices = 24, bool caps = true);
/// A flat square in the x-z plane facing up, divided into a grid of cells along x and z.
MeshData BuildPlaneMesh(int xDivisions = 1, int zDivisions = 1);
/// A square in the x-y plane facing -z (towards a camera that looks along +z), for billboards.
MeshData BuildQuadMesh();

}  // namespace vantrel::client::window
