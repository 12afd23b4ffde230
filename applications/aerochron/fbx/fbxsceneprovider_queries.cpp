// Transforms, poses, materials, textures and lights of imported Objects, as the scene library's renderer asks
// for them.
//
// Texture ids: GetTextureFilename and ReadTextureFilenames give a texture the id of the file texture itself
// (fbxsceneprovider.h); a colour whose first connected texture is not a file texture (a layered one) is given
// the id of its first connected file texture.
#include "applications/aerochron/fbx/fbxcurveadapter.h"
#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "platform/crossplatform/light.h"

namespace orvel::fbx
{
// Finds the first file texture connected to the named property and stores its relative name under
// its id in textureFileNames, so a caller holding only the id can look the name up later.
// GetMaterialColours depends on that side effect. A null material, a null or unknown property
// name, or a property without a file texture gives 0.
uint32_t FbxSceneProvider::GetTextureFilename(void* material, const char* propertyName)
{
    auto* m = static_cast<SurfaceMaterial*>(material);
    Property* p = m && propertyName ? m->FindProperty(propertyName) : nullptr;
    FileTexture* texture = p ? p->GetSrcObject<FileTexture>(0) : nullptr;
    const uint32_t id = TextureId(texture);
    // The texture is dereferenced just below, so this test has to come first: it also covers the
    // case where no texture was found.
    if (id == 0)
        return 0;
    textureFileNames[id] = texture->GetRelativeFileName();
    return id;
}

// Multiplies a colour by its factor: (0.8, 0.4, 0.2) with factor 0.5 gives (0.4, 0.2, 0.1). Both
// properties must exist; a material that has the colour but lacks the factor gives black, not the
// unscaled colour.
scene::vec3d FbxSceneProvider::GetMaterialProperty(void* material, const char* colourProperty, const char* factorProperty)
{
    auto* m = static_cast<SurfaceMaterial*>(material);
    Property* colour = m && colourProperty ? m->FindProperty(colourProperty) : nullptr;
    Property* factor = m && factorProperty ? m->FindProperty(factorProperty) : nullptr;
    if (!colour || !factor)
        return scene::vec3d{0.0, 0.0, 0.0};
    Double3 c = colour->GetDouble3();
    const double f = factor->GetDouble();
    if (f != 1.0)
        c = Double3(c[0] * f, c[1] * f, c[2] * f);
    return scene::vec3d{c[0], c[1], c[2]};
}

// Builds one matrix from the node's geometric translation, rotation and scaling, all read from the
// source pivot set, the same set GetGlobalTransform evaluates with. A node without an imported
// counterpart gives the identity.
scene::mat4d FbxSceneProvider::GetGeometricTransform(scene::Node* node)
{
    Node* n = GetFbxNode(node);
    if (!n)
        return scene::mat4d::Identity();
    return ToMat4d(AMatrix(n->GetGeometricTranslation(Node::PivotSet::Source),
                           n->GetGeometricRotation(Node::PivotSet::Source),
                           n->GetGeometricScaling(Node::PivotSet::Source)));
}

int FbxSceneProvider::GetLightCount(scene::Object* object)
{
    Scene* s = GetFbxScene(object);
    return s ? s->GetLightCount() : 0;
}

int FbxSceneProvider::GetMaterialCount(scene::Node* node)
{
    Node* n = GetFbxNode(node);
    return n ? n->GetMaterialCount() : 0;
}

// The pointer leaves here as void* and comes back to GetTextureFilename and GetMaterialProperty,
// which cast it straight to SurfaceMaterial. Only a pointer of exactly that type may be passed to
// them.
void* FbxSceneProvider::GetMaterial(scene::Node* node, int index)
{
    Node* n = GetFbxNode(node);
    return n ? n->GetMaterial(index) : nullptr;
}

// Prefers the pose's matrix for the node and evaluates the animation at `time`, in seconds, only
// when the pose is missing or does not list the node. Within a pose, `time` still matters for a
// local matrix whose ancestors are not in that pose.
scene::mat4d FbxSceneProvider::GetGlobalTransform(scene::Node* node, double time, int poseIndex,
                                                  const scene::mat4d* parentGlobal)
{
    Node* n = GetFbxNode(node);
    if (!n)
        return scene::mat4d::Identity();
    Scene* s = n->GetScene();
    Pose* pose = s ? s->GetPose(poseIndex) : nullptr;
    const int entry = pose ? pose->Find(n) : -1;
    if (entry >= 0)
    {
        // Matrices of a bind pose are taken as global even when the entry is marked local, so the
        // parent is not applied to them.
        if (pose->IsBindPose() || !pose->IsLocalMatrix(entry))
            return GetPoseMatrix(node->object, poseIndex, entry);
        // A local matrix of a rest pose, placed under the parent's global transform.
        AMatrix parent;
        // A caller walking down the hierarchy can pass the parent's global transform and spare the
        // recursion. Without it, the parent is resolved by the same rules, pose first and then
        // animation, up to the root.
        if (parentGlobal)
            parent = FromMat4d(*parentGlobal);
        else if (scene::Node* parentNode = n->GetParent() ? GetSceneNode(n->GetParent()) : nullptr)
            parent = FromMat4d(GetGlobalTransform(parentNode, time, poseIndex, nullptr));
        return ToMat4d(parent * FromMat4d(GetPoseMatrix(node->object, poseIndex, entry)));
    }
    Time t;
    t.SetSecondDouble(time);
    return ToMat4d(n->EvaluateGlobalTransform(t, Node::PivotSet::Source));
}

scene::mat4d FbxSceneProvider::GetPoseMatrix(scene::Object* object, int poseIndex, int nodeIndexInPose)
{
    Scene* s = GetFbxScene(object);
    Pose* pose = s ? s->GetPose(poseIndex) : nullptr;
    return pose ? ToMat4d(pose->GetMatrix(nodeIndexInPose)) : scene::mat4d::Identity();
}

// A light can be attached to several nodes; index 0 picks the first, and the others are not
// reported.
scene::Node* FbxSceneProvider::GetLightNode(scene::Object* object, int lightIndex)
{
    Scene* s = GetFbxScene(object);
    Light* light = s ? s->GetLight(lightIndex) : nullptr;
    return light ? MapNode(light->GetNode(0), true, object) : nullptr;
}

// Counts textures of every kind, layered ones included, so the result can exceed the number of
// names ReadTextureFilenames hands over.
int FbxSceneProvider::GetTextureCount(void*, scene::Object* object)
{
    Scene* s = GetFbxScene(object);
    return s ? s->GetTextureCount() : 0;
}

void FbxSceneProvider::ReadTextureFilenames(void*, scene::Object* object)
{
    if (!object)
        return;
    // Names are collected first and handed over in one call, also when the map is empty because
    // the object has no scene. Textures that share an id leave one entry, the last one read.
    std::map<uint32_t, std::string> names;
    if (Scene* s = GetFbxScene(object))
        for (int i = 0; i < s->GetTextureCount(); ++i)
            if (auto* file = dynamic_cast<FileTexture*>(s->GetTexture(i)))
                names[TextureId(file)] = file->GetRelativeFileName();
    object->SetTextureFilenames(names);
}

// Runs the same steps for four colour channels, driven by a table that pairs property names with
// the fields of `r` they fill. Without a material, `r` is returned as initialised.
crossplatform::MaterialInitStruct FbxSceneProvider::GetMaterialColours(scene::Node* node, int materialIndex)
{
    static const char* const kNoTexture = "";
    crossplatform::MaterialInitStruct r{};
    Node* n = GetFbxNode(node);
    SurfaceMaterial* m = n ? n->GetMaterial(materialIndex) : nullptr;
    if (!m)
        return r;
    namespace mp = material_property;
    struct Channel
    {
        const char* colour;
        const char* factor;
        float* out;
        const char** texture;
    };
    // The table holds pointers into `r`, so `r` must stay in place until the loop has finished.
    const Channel channels[4] = {{mp::EmissiveColor, mp::EmissiveFactor, r.emissiveColour, &r.emissiveTexture},
                                 {mp::AmbientColor, mp::AmbientFactor, r.ambientColour, &r.ambientTexture},
                                 {mp::DiffuseColor, mp::DiffuseFactor, r.diffuseColour, &r.diffuseTexture},
                                 {mp::SpecularColor, mp::SpecularFactor, r.specularColour, &r.specularTexture}};
    for (const Channel& c : channels)
    {
        const scene::vec3d v = GetMaterialProperty(m, c.colour, c.factor);
        c.out[0] = (float)v.x;
        c.out[1] = (float)v.y;
        c.out[2] = (float)v.z;
        // This call also stores the file name that the next line reads. The resulting pointer
        // refers to the string inside textureFileNames and holds only while that entry is neither
        // changed nor removed.
        const uint32_t id = GetTextureFilename(m, c.colour);
        *c.texture = id == 0 ? kNoTexture : textureFileNames[id].c_str();
    }
    if (Property* shininess = m->FindProperty(mp::ShininessExponent))
        r.shininess = (float)shininess->GetDouble();
    return r;
}

// Copies the type, colour and, for spot lights, the cone angle to `light`, then attaches curves
// for the values that are animated. The light is untouched when the result is false.
bool FbxSceneProvider::CreateLights(crossplatform::Light* light, scene::Node* node, int animationIndex)
{
    Node* n = GetFbxNode(node);
    Light* fbxLight = n ? n->GetLight() : nullptr;
    AnimLayer* layer = nullptr;
    Scene* s = node ? GetFbxScene(node->object) : nullptr;
    // The animation is found by the name the object gives for the index, and only layer 0 of its
    // stack supplies curves. If the stack is not found, the light keeps its static values.
    if (s && node->object)
        if (AnimStack* stack = s->FindMember<AnimStack>(node->object->GetAnimationName(animationIndex)))
            layer = stack->GetLayer(0);
    if (!fbxLight || !light)
        return false;
    // The file's number is passed on unconverted, so both sides must number light types alike. It
    // is set before the SPOT test below, which reads it back.
    light->setType(fbxLight->FindProperty("LightType")->GetInt());
    Property* colour = fbxLight->FindProperty("Color");
    const Double3 c = colour->GetDouble3();
    light->red = (float)c[0];
    light->green = (float)c[1];
    light->blue = (float)c[2];
    if (layer)
    {
        // X, Y and Z are the curve channels for red, green and blue. A channel without a curve
        // keeps the constant set above, so one component can be animated alone.
        if (AnimCurve* curve = colour->GetCurve(layer, "X", false))
            light->SetRedCurve(new FbxCurveAdapter(curve));
        if (AnimCurve* curve = colour->GetCurve(layer, "Y", false))
            light->SetGreenCurve(new FbxCurveAdapter(curve));
        if (AnimCurve* curve = colour->GetCurve(layer, "Z", false))
            light->SetBlueCurve(new FbxCurveAdapter(curve));
    }
    if (light->getType() == crossplatform::Light::SPOT)
    {
        Property* inner = fbxLight->FindProperty("InnerAngle");
        light->coneAngle = (float)inner->GetDouble();
        if (layer)
            if (AnimCurve* curve = inner->GetCurve(layer, nullptr, false))
                light->SetConeAngleCurve(new FbxCurveAdapter(curve));
    }
    return true;
}

// Registers each pose by its index in the scene, the same index GetPoseMatrix and
// GetGlobalTransform take, and returns how many there are.
int FbxSceneProvider::ReadPoses(scene::Object* object)
{
    Scene* s = GetFbxScene(object);
    if (!s || !object)
        return 0;
    (void)object->GetPoseArray();
    for (int i = 0; i < s->GetPoseCount(); ++i)
        object->AddPose(i);
    return s->GetPoseCount();
}
} // namespace orvel::fbx
