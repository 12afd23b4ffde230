#include "platform/scene/material.h"

namespace orvel::scene
{
namespace
{
// Copies a name the caller owns into `store` and returns the copy; null stays null.
const char* Keep(std::string& store, const char* name)
{
    if (!name)
        return nullptr;
    store = name;
    return store.c_str();
}
} // namespace

Material::Material(uint32_t i, const crossplatform::MaterialInitStruct& d, const std::vector<std::string>& names)
    : id(i), description(d), textureNames(names)
{
    description.emissiveTexture = Keep(emissiveTexture, d.emissiveTexture);
    description.ambientTexture = Keep(ambientTexture, d.ambientTexture);
    description.diffuseTexture = Keep(diffuseTexture, d.diffuseTexture);
    description.specularTexture = Keep(specularTexture, d.specularTexture);
}
} // namespace orvel::scene
