#pragma once
// The description of a surface material that a scene hands to a renderer: four colours, each possibly
// textured, and a shininess exponent.
//
// A value-initialised record (`MaterialInitStruct{}`) is all zero: black colours, null texture names and
// shininess 0. Texture names are file names relative to the scene file; the record does not own them (their
// owner says how long they stay valid).

namespace orvel::crossplatform
{
struct MaterialInitStruct
{
    float emissiveColour[3];
    const char* emissiveTexture;
    float ambientColour[3];
    const char* ambientTexture;
    float diffuseColour[3];
    const char* diffuseTexture;
    float specularColour[3];
    const char* specularTexture;
    float shininess;
};
} // namespace orvel::crossplatform
