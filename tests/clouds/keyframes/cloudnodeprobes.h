#pragma once
// Test doubles built on the CPU cloud node: a node whose cells hold a known pattern, one whose
// density query answers a constant, and one that counts its change hooks.
#include "clouds/keyframes/cellularcloudnode.h"
#include "clouds/keyframes/fastcloudnode.h"
#include "clouds/keyframes/timednoise3d.h"

#include <cstdint>

// Cell (i, j, k) holds 1 + i + 100 j + 10000 k inside the grid and 0 outside.
class PatternNode : public orvel::clouds::CellularCloudNode
{
public:
    using CellularCloudNode::GetCloud;
    using CellularCloudNode::GetRebuildChecksum;
    using CellularCloudNode::GetRelightChecksum;
    using CellularCloudNode::LimitNoiseByGrid;
    using CellularCloudNode::PrepareToDestroy;
    using CellularCloudNode::ProjectToEdge;

    static float Pattern(int i, int j, int k) { return 1.0f + i + 100.0f * j + 10000.0f * k; }

    float GetCloud(unsigned int i, unsigned int j, unsigned int k, float, float, float, float) const override
    {
        if (i >= static_cast<unsigned>(GridWidth) || j >= static_cast<unsigned>(GridLength) ||
            k >= static_cast<unsigned>(GridHeight))
            return 0.0f;
        return Pattern(static_cast<int>(i), static_cast<int>(j), static_cast<int>(k));
    }

    // Direct stores for setting up a case without running hooks.
    void StoreGrid(int width, int length, int height)
    {
        GridWidth = width;
        GridLength = length;
        GridHeight = height;
    }
    void StoreNoise(int resolution, int octaves)
    {
        NoiseResolution = resolution;
        NoiseOctaves = octaves;
    }
};

// Every density query answers `density` and is counted.
class ConstantDensityNode : public orvel::clouds::CellularCloudNode
{
public:
    using CellularCloudNode::ProjectToEdge;
    float GetCloudDensity(float, float, float, const orvel::math::Vector3& position, float, float, float,
                          float) const override
    {
        ++queries;
        lastPosition = position;
        return density;
    }
    float density = 1.0f;
    mutable int queries = 0;
    mutable orvel::math::Vector3 lastPosition;
};

// Counts the change hooks of the grid and the node.
class HookCountingNode : public orvel::clouds::CellularCloudNode
{
public:
    int changedGrid = 0;
    int changedNoise = 0;
    int recalculated = 0;

protected:
    void ChangedGrid() override
    {
        ++changedGrid;
        CellularCloudNode::ChangedGrid();
    }
    void ChangedNoise() override
    {
        ++changedNoise;
        CellularCloudNode::ChangedNoise();
    }
    void Recalculate() override
    {
        ++recalculated;
        CellularCloudNode::Recalculate();
    }
};

// Fills the node's noise table with one value, so that every lattice lookup gives it.
inline void FillNoiseTable(orvel::clouds::CellularCloudNode& node, float value)
{
    orvel::clouds::TimedNoise3D* noise = node.GetNoise();
    const unsigned n = noise->GetGridSize();
    // The table is the noise's own writable memory; GetData only hands it out as const.
    float* table = const_cast<float*>(noise->GetData());
    for (uint64_t i = 0; i < static_cast<uint64_t>(n) * n * n; ++i)
        table[i] = value;
}
