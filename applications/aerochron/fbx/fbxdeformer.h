#pragma once
// Deformers of a geometry: skins (clusters of control points bound to link nodes), blend shapes (channels of
// target shapes) and vertex caches (control points read from a file per frame).
//
// Numbering as in the files: deformer types 1 skin, 2 blend shape, 3 vertex cache; cluster link modes
// 0 normalize, 1 additive, 2 total one; skinning types 0 rigid, 1 linear, 2 dual quaternion, 3 blend; cache
// file formats 1 point cache 2, 2 the other (per-channel) cache format.
#include "applications/aerochron/fbx/fbxgeometry.h"
#include "applications/aerochron/fbx/pointcache2.h"
#include <memory>
#include <string>
#include <vector>

namespace orvel::fbx
{
class Node;
class Cluster;
class BlendShapeChannel;
class Cache;

class Deformer : public Object
{
public:
    virtual DeformerType GetDeformerType() const = 0;
    // The geometry the deformer was added to, or null.
    Geometry* GetGeometry() const { return geometry; }

protected:
    Deformer(Manager& m, const char* n) : Object(m, n) {}

private:
    friend class Geometry;
    Geometry* geometry = nullptr;
};

// Binds control points to link nodes through clusters.
//
// Blend weights: for skinning type Blend, the share of the dual-quaternion result per control point
// (0: linear only, 1: dual quaternion only), given per control point index.
class Skin : public Deformer
{
    ORVEL_FBX_OBJECT(Skin)

public:
    enum class SkinningType : int
    {
        Rigid = 0,
        Linear = 1,
        DualQuaternion = 2,
        Blend = 3,
    };

    DeformerType GetDeformerType() const override { return DeformerType::Skin; }

    // Adds a cluster (each at most once); false for null or a repeat.
    bool AddCluster(Cluster* cluster);
    int GetClusterCount() const { return (int)clusters.size(); }
    // Null past the end.
    Cluster* GetCluster(int index) const;

    void SetSkinningType(SkinningType t) { skinningType = t; }
    SkinningType GetSkinningType() const { return skinningType; }

    // Blend weights by control point index.
    void AddControlPointIndex(int index, double blendWeight);
    // Replaces the list by `count` entries of index -1 and weight 0, to be set through the arrays.
    void SetControlPointIWCount(int count);
    int GetControlPointIndicesCount() const { return (int)indices.size(); }
    int* GetControlPointIndices() { return indices.empty() ? nullptr : indices.data(); }
    double* GetControlPointBlendWeights() { return blendWeights.empty() ? nullptr : blendWeights.data(); }

protected:
    Skin(Manager& m, const char* n) : Deformer(m, n) {}

private:
    std::vector<Cluster*> clusters;
    SkinningType skinningType = SkinningType::Linear;
    std::vector<int> indices;
    std::vector<double> blendWeights;
};

// Control points and their weights bound to one link node (a bone).
//
// Matrices: the transform matrix is the global transform of the skinned mesh's node at binding time, the
// link matrix the link node's global transform at binding time, and the associate-model matrix the associate
// model's at binding time (additive mode only).
class Cluster : public Object
{
    ORVEL_FBX_OBJECT(Cluster)

public:
    enum class LinkMode : int
    {
        Normalize = 0,
        Additive = 1,
        TotalOne = 2,
    };

    void SetLink(Node* node) { link = node; }
    Node* GetLink() const { return link; }
    void SetLinkMode(LinkMode m) { linkMode = m; }
    LinkMode GetLinkMode() const { return linkMode; }
    void SetAssociateModel(Node* node) { associateModel = node; }
    Node* GetAssociateModel() const { return associateModel; }

    void AddControlPointIndex(int index, double weight);
    int GetControlPointIndicesCount() const { return (int)indices.size(); }
    int* GetControlPointIndices() { return indices.empty() ? nullptr : indices.data(); }
    double* GetControlPointWeights() { return weights.empty() ? nullptr : weights.data(); }

    void SetTransformMatrix(const AMatrix& m) { transform = m; }
    // Copies the matrix into `m` and returns it.
    AMatrix& GetTransformMatrix(AMatrix& m) const { return m = transform; }
    void SetTransformLinkMatrix(const AMatrix& m) { transformLink = m; }
    AMatrix& GetTransformLinkMatrix(AMatrix& m) const { return m = transformLink; }
    void SetTransformAssociateModelMatrix(const AMatrix& m) { transformAssociateModel = m; }
    AMatrix& GetTransformAssociateModelMatrix(AMatrix& m) const { return m = transformAssociateModel; }

protected:
    Cluster(Manager& m, const char* n) : Object(m, n) {}

private:
    Node* link = nullptr;
    Node* associateModel = nullptr;
    LinkMode linkMode = LinkMode::Normalize;
    std::vector<int> indices;
    std::vector<double> weights;
    AMatrix transform, transformLink, transformAssociateModel;
};

class BlendShape : public Deformer
{
    ORVEL_FBX_OBJECT(BlendShape)

public:
    DeformerType GetDeformerType() const override { return DeformerType::BlendShape; }
    // Adds a channel (each at most once); false for null or a repeat.
    bool AddBlendShapeChannel(BlendShapeChannel* channel);
    int GetBlendShapeChannelCount() const { return (int)channels.size(); }
    // Null past the end.
    BlendShapeChannel* GetBlendShapeChannel(int index) const;

protected:
    BlendShape(Manager& m, const char* n) : Deformer(m, n) {}

private:
    std::vector<BlendShapeChannel*> channels;
};

// A morph: its weight "DeformPercent" (Double, percent, 0, animatable) moves the geometry through its target
// shapes in the order of their full weights: at a target's full weight the geometry is that target; between
// two full weights it is between the two targets (in-between shapes).
class BlendShapeChannel : public Object
{
    ORVEL_FBX_OBJECT(BlendShapeChannel)

public:
    // Appends a target with the weight at which it is reached (100 for a single target). False for null.
    bool AddTargetShape(Shape* shape, double fullWeight = 100.0);
    int GetTargetShapeCount() const { return (int)targets.size(); }
    // Null past the end.
    Shape* GetTargetShape(int index) const;
    // One per target; null when there is none.
    double* GetTargetShapeFullWeights() { return fullWeights.empty() ? nullptr : fullWeights.data(); }
    Property* GetDeformPercentProperty() const { return deformPercent; }
    BlendShape* GetBlendShapeDeformer() const { return blendShape; }

protected:
    BlendShapeChannel(Manager& m, const char* n);

private:
    friend class BlendShape;
    BlendShape* blendShape = nullptr;
    std::vector<Shape*> targets;
    std::vector<double> fullWeights;
    Property* deformPercent = nullptr;
};

// Plays control points from a cache file. Properties: "Active" (Bool, true) and "Channel" (String, the
// cache channel it plays).
class VertexCacheDeformer : public Deformer
{
    ORVEL_FBX_OBJECT(VertexCacheDeformer)

public:
    DeformerType GetDeformerType() const override { return DeformerType::VertexCache; }
    void SetActive(bool active);
    bool IsActive() const;
    void SetCache(Cache* c) { cache = c; }
    Cache* GetCache() const { return cache; }
    // The cache point each control point of the mesh plays (-1: none), for a mesh whose control points are
    // not the cache's (a mesh read from a file whose reader split or joined the file's control points). Empty,
    // or of another length than the mesh's control points: control point i plays cache point i.
    void SetCachePointMap(std::vector<int> map) { pointMap = std::move(map); }
    const std::vector<int>& GetCachePointMap() const { return pointMap; }

protected:
    VertexCacheDeformer(Manager& m, const char* n);

private:
    Cache* cache = nullptr;
    std::vector<int> pointMap;
};

// A cache file of control-point positions over time.
//
// Only point-cache-2 files are read here: one channel (index 0), read by frame number. A frame number
// counts frames of the default time mode (30 per second) from time 0; the file's start frame and sample rate
// say which samples fall on which frames (pointcache2.h). The other cache format is not read directly: it is
// converted to a point-cache-2 file first (ConvertFromMCToPC2), and its reads and ranges fail.
class Cache : public Object
{
    ORVEL_FBX_OBJECT(Cache)

public:
    enum class FileFormat : int
    {
        Unknown = 0,
        MaxPointCacheV2 = 1,
        MayaCache = 2,
    };

    ~Cache() override;

    // The file names as the scene names them: relative to the scene file, and absolute.
    void SetCacheFileName(const char* relative, const char* absolute);
    void GetCacheFileName(std::string& relative, std::string& absolute) const;
    void SetCacheFileFormat(FileFormat f) { format = f; }
    FileFormat GetCacheFileFormat() const { return format; }

    // Opens the file for reading: the absolute name, or the relative one when the absolute is empty or
    // cannot be opened. False when neither opens, the format is not point cache 2 or the file is not a valid
    // point-cache-2 file.
    bool OpenFileForRead();
    bool IsOpen() const { return reader != nullptr; }
    void CloseFile();

    // Channels of the open file (point cache 2: one, named after the cache object); 0 when closed.
    int GetChannelCount() const { return IsOpen() ? 1 : 0; }
    // The channel index of that name; -1 when there is none.
    int GetChannelIndex(const char* channelName) const;
    // The times of the first and last sample of a channel; false when closed or for another channel.
    bool GetAnimationRange(int channel, Time& start, Time& stop) const;
    // Reads `pointCount` points (x, y, z each) of a frame into `buffer`; false when the file is closed, the
    // frame holds no sample or the file has fewer points.
    bool Read(unsigned frame, double* buffer, unsigned pointCount);
    // Reads a channel at a time (the other cache format only): always false here.
    bool Read(int channel, const Time& t, double* buffer, unsigned pointCount);
    // Converts a cache of the other format to point cache 2 (fbxcacheconversion.cpp): reads the description
    // file the cache names and the channel data of channel `channel` (counted in the description's order),
    // writes "<description without extension>.pc2" beside it with its frames counted at `frameRate`, and
    // makes the cache a point-cache-2 cache of that file. False, with the reason in GetConversionError and no
    // file written, for a cache of another format or a description or channel data that is damaged or
    // incomplete.
    bool ConvertFromMCToPC2(double frameRate, unsigned channel);
    // Why the last conversion failed; "" after one that succeeded.
    const std::string& GetConversionError() const { return conversionError; }

protected:
    Cache(Manager& m, const char* n) : Object(m, n) {}

private:
    std::string relativeName;
    std::string absoluteName;
    FileFormat format = FileFormat::Unknown;
    std::unique_ptr<PointCache2Reader> reader;
    std::string conversionError;
};
} // namespace orvel::fbx
