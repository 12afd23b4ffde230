// Morph targets of glTF files (written here): one blend-shape channel per target, named as the file names it or
// by its index, with the weight keys of the file's animation; keys that reach no target are named in a warning.
#include <gtest/gtest.h>

#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "fbxfixture.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace orvel;
using orvel::test::Loader;
namespace fs = std::filesystem;

namespace
{
std::string Base64(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        const uint32_t n = (uint32_t)bytes[i] << 16 | (i + 1 < bytes.size() ? (uint32_t)bytes[i + 1] << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// A triangle (0,0,0) (1,0,0) (0,1,0) on node "tri" with two targets, given as moves: "up" lifts every corner by
// 1 in z, "side" moves the first corner to (1,0,0). The animation "wave" keys the weights at 0, 1 and 2 s:
// (0, 0), (1, 0), (0.5, 1). `names` gives the targets their names; `animatedNode` is the node the animation
// keys (1 is a node without a mesh).
std::string MorphGltf(bool names, int animatedNode)
{
    std::vector<float> floats{0, 0, 0, 1, 0, 0, 0, 1, 0,  // positions
                              0, 0, 1, 0, 0, 1, 0, 0, 1,  // "up"
                              1, 0, 0, 0, 0, 0, 0, 0, 0,  // "side"
                              0, 1, 2,                    // times
                              0, 0, 1, 0, 0.5f, 1};       // weights
    std::vector<uint8_t> buffer(floats.size() * 4);
    std::memcpy(buffer.data(), floats.data(), buffer.size());
    for (uint16_t i : {0, 1, 2})
        buffer.insert(buffer.end(), {(uint8_t)i, 0});
    buffer.insert(buffer.end(), {0, 0});
    const std::string accessors =
        R"([{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},)"
        R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,1],"max":[0,0,1]},)"
        R"({"bufferView":2,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,0,0]},)"
        R"({"bufferView":3,"componentType":5126,"count":3,"type":"SCALAR","min":[0],"max":[2]},)"
        R"({"bufferView":4,"componentType":5126,"count":6,"type":"SCALAR"},)"
        R"({"bufferView":5,"componentType":5123,"count":3,"type":"SCALAR"}])";
    const std::string views = R"([{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":36},)"
                              R"({"buffer":0,"byteOffset":72,"byteLength":36},{"buffer":0,"byteOffset":108,"byteLength":12},)"
                              R"({"buffer":0,"byteOffset":120,"byteLength":24},{"buffer":0,"byteOffset":144,"byteLength":6}])";
    std::string gltf = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],)";
    gltf += R"("nodes":[{"mesh":0,"name":"tri"},{"name":"empty"}],)";
    gltf += R"("meshes":[{"name":"trimesh","primitives":[{"attributes":{"POSITION":0},"indices":5,)";
    gltf += R"("targets":[{"POSITION":1},{"POSITION":2}]}],"weights":[0,0])";
    gltf += names ? R"(,"extras":{"targetNames":["up","side"]})" : "";
    gltf += "}],";
    gltf += R"("animations":[{"name":"wave","channels":[{"sampler":0,"target":{"node":)";
    gltf += std::to_string(animatedNode);
    gltf += R"(,"path":"weights"}}],"samplers":[{"input":3,"output":4,"interpolation":"LINEAR"}]}],)";
    gltf += R"("buffers":[{"byteLength":)";
    gltf += std::to_string(buffer.size());
    gltf += R"(,"uri":"data:application/octet-stream;base64,)";
    gltf += Base64(buffer);
    gltf += R"("}],"bufferViews":)";
    gltf += views;
    gltf += R"(,"accessors":)";
    gltf += accessors;
    gltf += "}";
    return gltf;
}

std::string Write(const std::string& name, const std::string& text)
{
    const fs::path p = fs::temp_directory_path() / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
}
} // namespace

TEST(MorphImport, GltfTargetsKeepAChannelEachWithTheirKeys)
{
    for (bool names : {true, false})
    {
        SCOPED_TRACE(names ? "named targets" : "unnamed targets");
        const std::string path = Write("orvel_morphimport.gltf", MorphGltf(names, 0));
        Loader l;
        ASSERT_TRUE(l.Load(path)) << l.err;
        EXPECT_TRUE(l.provider.GetLoadWarnings().empty()) << l.err;
        scene::Node* tri = l.NodeNamed("tri");
        ASSERT_NE(tri, nullptr);
        fbx::Mesh* mesh = l.provider.GetFbxNode(tri)->GetMesh();
        ASSERT_EQ(mesh->GetDeformerCount(fbx::DeformerType::BlendShape), 1);
        auto* shape = static_cast<fbx::BlendShape*>(mesh->GetDeformer(0, fbx::DeformerType::BlendShape));
        ASSERT_EQ(shape->GetBlendShapeChannelCount(), 2);
        const char* expected[2][2] = {{"up", "side"}, {"target 0", "target 1"}};
        for (int c = 0; c < 2; ++c)
        {
            fbx::BlendShapeChannel* channel = shape->GetBlendShapeChannel(c);
            EXPECT_STREQ(channel->GetName(), expected[names ? 0 : 1][c]);
            EXPECT_EQ(channel->GetTargetShapeCount(), 1);
            EXPECT_EQ(channel->GetTargetShapeFullWeights()[0], 100.0);
            // The file's weights, in percent, at 0, 1 and 2 s.
            const float weights[2][3] = {{0, 100, 50}, {0, 0, 100}};
            ASSERT_EQ(l.Fbx()->GetAnimStackCount(), 1);
            fbx::AnimCurve* curve =
                channel->GetDeformPercentProperty()->GetCurve(l.Fbx()->GetAnimStack(0)->GetLayer(0), nullptr, false);
            ASSERT_NE(curve, nullptr);
            ASSERT_EQ(curve->KeyGetCount(), 3);
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_DOUBLE_EQ(curve->KeyGetTime(k).GetSecondDouble(), (double)k);
                EXPECT_FLOAT_EQ(curve->KeyGetValue(k), weights[c][k]);
            }
        }

        // The corners while one target at a time is weighed, against the weights the file gives: base + w up.
        // (Where both are, the later channel's morph alone is drawn.)
        const struct
        {
            double seconds, up, side;
        } times[] = {{0.0, 0.0, 0.0}, {0.5, 0.5, 0.0}, {1.0, 1.0, 0.0}};
        // The mesh's corners in its own order (assimp may reorder them).
        for (const auto& t : times)
        {
            SCOPED_TRACE(t.seconds);
            const std::vector<double> v = l.Deformed(tri, t.seconds);
            ASSERT_EQ(v.size(), 12u);
            for (int p = 0; p < 3; ++p)
            {
                const fbx::Vector4 base = mesh->GetControlPointAt(p);
                const bool first = base[0] == 0.0 && base[1] == 0.0;
                EXPECT_NEAR(v[(size_t)p * 4 + 0], base[0] + (first ? t.side : 0.0), 1e-5) << "corner " << p;
                EXPECT_NEAR(v[(size_t)p * 4 + 1], base[1], 1e-5) << "corner " << p;
                EXPECT_NEAR(v[(size_t)p * 4 + 2], base[2] + t.up, 1e-5) << "corner " << p;
            }
        }
        fs::remove(path);
    }
}

// An animation that keys the weights of a node without morph targets: the load goes on and says which animation
// was not brought in.
TEST(MorphImport, WeightsOfNoTargetAreNamedInAWarning)
{
    const std::string path = Write("orvel_morphimport_lost.gltf", MorphGltf(true, 1));
    Loader l;
    ASSERT_TRUE(l.Load(path)) << l.err;
    bool named = false;
    for (const std::string& w : l.provider.GetLoadWarnings())
        named = named || (w.find("\"wave\"") != std::string::npos && w.find("not brought in") != std::string::npos);
    EXPECT_TRUE(named) << l.err;
    fs::remove(path);
}
