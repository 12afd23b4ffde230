#pragma once
// Surface materials and textures.
//
// A material is an object with named properties. The standard ones (names below) hold colours as Double3,
// their factors, and the shininess exponent as Double. A texture is used by connecting it to a colour
// property as a source (Property::ConnectSrcObject).
//
// SurfaceMaterial has none of the standard properties (only "ShadingModel", String); SurfaceLambert adds the
// emissive, ambient and diffuse ones, SurfacePhong the specular and shininess ones as well. Their starting
// values are listed at each class.
#include "applications/aerochron/fbx/fbxobject.h"
#include <string>
#include <vector>

namespace orvel::fbx
{
namespace material_property
{
constexpr const char* ShadingModel = "ShadingModel";
constexpr const char* EmissiveColor = "EmissiveColor";
constexpr const char* EmissiveFactor = "EmissiveFactor";
constexpr const char* AmbientColor = "AmbientColor";
constexpr const char* AmbientFactor = "AmbientFactor";
constexpr const char* DiffuseColor = "DiffuseColor";
constexpr const char* DiffuseFactor = "DiffuseFactor";
constexpr const char* SpecularColor = "SpecularColor";
constexpr const char* SpecularFactor = "SpecularFactor";
constexpr const char* ShininessExponent = "ShininessExponent";
constexpr const char* TransparentColor = "TransparentColor";
constexpr const char* TransparencyFactor = "TransparencyFactor";
} // namespace material_property

class SurfaceMaterial : public Object
{
    ORVEL_FBX_OBJECT(SurfaceMaterial)

public:
    // "ShadingModel": "unknown", "lambert" or "phong".
    std::string GetShadingModel() const;

protected:
    SurfaceMaterial(Manager& m, const char* n, const char* shadingModel = "unknown");
};

// EmissiveColor (0, 0, 0), EmissiveFactor 1, AmbientColor (0.2, 0.2, 0.2), AmbientFactor 1, DiffuseColor
// (0.8, 0.8, 0.8), DiffuseFactor 1, TransparentColor (0, 0, 0), TransparencyFactor 0.
class SurfaceLambert : public SurfaceMaterial
{
    ORVEL_FBX_OBJECT(SurfaceLambert)

protected:
    SurfaceLambert(Manager& m, const char* n, const char* shadingModel = "lambert");
};

// As SurfaceLambert, and SpecularColor (0.2, 0.2, 0.2), SpecularFactor 1, ShininessExponent 20.
class SurfacePhong : public SurfaceLambert
{
    ORVEL_FBX_OBJECT(SurfacePhong)

protected:
    SurfacePhong(Manager& m, const char* n);
};

class Texture : public Object
{
protected:
    Texture(Manager& m, const char* n) : Object(m, n) {}
};

// A texture read from an image file.
class FileTexture : public Texture
{
    ORVEL_FBX_OBJECT(FileTexture)

public:
    void SetFileName(const char* absolute) { fileName = absolute ? absolute : ""; }
    const char* GetFileName() const { return fileName.c_str(); }
    // The file name relative to the scene file.
    void SetRelativeFileName(const char* relative) { relativeFileName = relative ? relative : ""; }
    const char* GetRelativeFileName() const { return relativeFileName.c_str(); }

protected:
    FileTexture(Manager& m, const char* n) : Texture(m, n) {}

private:
    std::string fileName;
    std::string relativeFileName;
};

// A texture made of other textures drawn over each other, first at the bottom.
class LayeredTexture : public Texture
{
    ORVEL_FBX_OBJECT(LayeredTexture)

public:
    void AddLayer(Texture* t)
    {
        if (t)
            layers.push_back(t);
    }
    int GetLayerCount() const { return (int)layers.size(); }
    Texture* GetLayer(int index) const
    {
        return index >= 0 && index < (int)layers.size() ? layers[(size_t)index] : nullptr;
    }

protected:
    LayeredTexture(Manager& m, const char* n) : Texture(m, n) {}

private:
    std::vector<Texture*> layers;
};
} // namespace orvel::fbx
