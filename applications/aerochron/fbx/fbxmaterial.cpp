/*
 * Builds materials by adding properties with starting values in the constructors. Each constructor
 * runs after its base, so a phong material gets the shading model first, then the lambert
 * properties, then its own.
 */
#include "applications/aerochron/fbx/fbxmaterial.h"

namespace orvel::fbx
{
namespace mp = material_property;

SurfaceMaterial::SurfaceMaterial(Manager& m, const char* n, const char* shadingModel) : Object(m, n)
{
    // Added for every material, which is why GetShadingModel can use the found property without a
    // null check.
    AddProperty(mp::ShadingModel, PropertyType::String)->Set(shadingModel);
}

std::string SurfaceMaterial::GetShadingModel() const
{
    return FindProperty(mp::ShadingModel)->GetString();
}

SurfaceLambert::SurfaceLambert(Manager& m, const char* n, const char* shadingModel)
    : SurfaceMaterial(m, n, shadingModel)
{
    // The shading model name is only passed up, so a derived class can reuse these properties
    // under another name.
    AddProperty(mp::EmissiveColor, PropertyType::Double3)->Set(Double3(0.0, 0.0, 0.0));
    AddProperty(mp::EmissiveFactor, PropertyType::Double)->Set(1.0);
    AddProperty(mp::AmbientColor, PropertyType::Double3)->Set(Double3(0.2, 0.2, 0.2));
    AddProperty(mp::AmbientFactor, PropertyType::Double)->Set(1.0);
    AddProperty(mp::DiffuseColor, PropertyType::Double3)->Set(Double3(0.8, 0.8, 0.8));
    AddProperty(mp::DiffuseFactor, PropertyType::Double)->Set(1.0);
    AddProperty(mp::TransparentColor, PropertyType::Double3)->Set(Double3(0.0, 0.0, 0.0));
    AddProperty(mp::TransparencyFactor, PropertyType::Double)->Set(0.0);
}

SurfacePhong::SurfacePhong(Manager& m, const char* n) : SurfaceLambert(m, n, "phong")
{
    AddProperty(mp::SpecularColor, PropertyType::Double3)->Set(Double3(0.2, 0.2, 0.2));
    AddProperty(mp::SpecularFactor, PropertyType::Double)->Set(1.0);
    AddProperty(mp::ShininessExponent, PropertyType::Double)->Set(20.0);
}
} // namespace orvel::fbx
