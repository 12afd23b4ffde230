#pragma once
// A material of the scene renderer: the description it was made from, with its own copies of the texture
// names, and the names of the textures that go with it.
#include "platform/crossplatform/materialinitstruct.h"
#include <cstdint>
#include <string>
#include <vector>

namespace orvel::scene
{
class Material
{
public:
    Material(uint32_t id, const crossplatform::MaterialInitStruct& description,
             const std::vector<std::string>& textureNames);
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    uint32_t GetId() const { return id; }
    // The description; its texture names point into this material and live as long as it.
    const crossplatform::MaterialInitStruct& GetDescription() const { return description; }
    const std::vector<std::string>& GetTextureNames() const { return textureNames; }

private:
    uint32_t id;
    crossplatform::MaterialInitStruct description;
    std::string emissiveTexture, ambientTexture, diffuseTexture, specularTexture;
    std::vector<std::string> textureNames;
};
} // namespace orvel::scene
