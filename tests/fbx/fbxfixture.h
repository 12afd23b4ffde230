#pragma once
// Small ASCII FBX 7.4 files written by the tests: objects and connections added one by one, the file written
// with the header, the global settings (Y up, centimetres, 30 frames per second) and an optional animation
// stack "Take 001" with its layer.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applications/aerochron/fbx/fbxsceneprovider.h"

namespace orvel::test
{
// FBX time: ticks per second.
constexpr long long kFbxTicksPerSecond = 46186158000LL;

// A point-cache-2 file: `samples` of `points` (x, y, z each) from frame `start`, one sample per `rate` frames.
inline std::string PointCache2(int points, float start, float rate, const std::vector<std::vector<float>>& samples)
{
    std::string out("POINTCACHE2\0", 12);
    auto put = [&out](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
    const int32_t version = 1, count = points, sampleCount = (int32_t)samples.size();
    put(&version, 4);
    put(&count, 4);
    put(&start, 4);
    put(&rate, 4);
    put(&sampleCount, 4);
    for (const auto& s : samples)
        put(s.data(), s.size() * 4);
    return out;
}

// A folder of its own for the files a test writes, removed afterwards.
class TestFolder
{
public:
    TestFolder()
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              (std::string("orvel_fbxfixture_") + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    ~TestFolder() { std::filesystem::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& content) const
    {
        const std::filesystem::path p = dir / name;
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

private:
    std::filesystem::path dir;
};

template <class T> std::string Join(const std::vector<T>& values)
{
    std::ostringstream s;
    s.precision(17);
    for (size_t i = 0; i < values.size(); ++i)
        s << (i ? "," : "") << values[i];
    return s.str();
}

// "Name: *n {\n a: values\n}" as the format writes arrays.
template <class T> std::string Array(const std::string& name, const std::vector<T>& values)
{
    return "\t\t" + name + ": *" + std::to_string(values.size()) + " {\n\t\t\ta: " + Join(values) + "\n\t\t}\n";
}

struct FbxFixture
{
    std::string objects;
    std::string connections;
    bool animated = false;
    // The stack's local time span (seconds); none when both are 0.
    double localStart = 0.0, localStop = 0.0;

    static constexpr long long kStack = 900000, kLayer = 900001;

    void Object(const std::string& text) { objects += text; }
    void OO(long long child, long long parent)
    {
        connections += "\tC: \"OO\"," + std::to_string(child) + "," + std::to_string(parent) + "\n";
    }
    void OP(long long child, long long parent, const std::string& property)
    {
        connections +=
            "\tC: \"OP\"," + std::to_string(child) + "," + std::to_string(parent) + ",\"" + property + "\"\n";
    }

    // A model node under the root (or under `parent`).
    void Model(long long id, const std::string& name, const std::string& type, long long parent = 0,
               const std::string& properties = "")
    {
        Object("\tModel: " + std::to_string(id) + ", \"Model::" + name + "\", \"" + type +
               "\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n" + properties + "\t\t}\n\t}\n");
        OO(id, parent);
    }
    // A mesh of polygons (each closed by a negative index, as the format writes them) on a model.
    void MeshGeometry(long long id, long long model, const std::vector<double>& points,
                      const std::vector<int>& polygonVertexIndex)
    {
        Object("\tGeometry: " + std::to_string(id) + ", \"Geometry::\", \"Mesh\" {\n" + Array("Vertices", points) +
               Array("PolygonVertexIndex", polygonVertexIndex) + "\t\tGeometryVersion: 124\n\t}\n");
        OO(id, model);
    }
    // An animation curve of linear keys (seconds, values) on a channel of a curve node.
    // `flags`: the key attribute flags of every key (24836 linear; 2 marks constant keys).
    void Curve(long long id, long long curveNode, const std::string& channel, const std::vector<double>& seconds,
               const std::vector<double>& values, int flags = 24836)
    {
        std::vector<long long> ticks;
        for (double t : seconds)
            ticks.push_back((long long)(t * (double)kFbxTicksPerSecond + 0.5));
        Object("\tAnimationCurve: " + std::to_string(id) + ", \"AnimCurve::\", \"\" {\n\t\tDefault: 0\n\t\tKeyVer: 4008\n" +
               Array("KeyTime", ticks) + Array("KeyValueFloat", values) + Array("KeyAttrFlags", std::vector<int>{flags}) +
               Array("KeyAttrDataFloat", std::vector<int>{0, 0, 0, 0}) +
               Array("KeyAttrRefCount", std::vector<int>{(int)seconds.size()}) + "\t}\n");
        OP(id, curveNode, channel);
    }
    // A curve node of the animation layer on a property of an object.
    void CurveNode(long long id, long long target, const std::string& property)
    {
        animated = true;
        Object("\tAnimationCurveNode: " + std::to_string(id) + ", \"AnimCurveNode::" + property +
               "\", \"\" {\n\t\tProperties70:  {\n\t\t}\n\t}\n");
        OO(id, kLayer);
        OP(id, target, property);
    }

    std::string Text() const
    {
        std::ostringstream s;
        s << "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
          << "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
          << "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",1\n"
          << "\t\tP: \"TimeMode\", \"enum\", \"\", \"\",6\n\t}\n}\nObjects:  {\n"
          << objects;
        if (animated)
        {
            s << "\tAnimationStack: " << kStack << ", \"AnimStack::Take 001\", \"\" {\n\t\tProperties70:  {\n";
            if (localStart != 0.0 || localStop != 0.0)
                s << "\t\t\tP: \"LocalStart\", \"KTime\", \"Time\", \"\","
                  << (long long)(localStart * (double)kFbxTicksPerSecond) << "\n"
                  << "\t\t\tP: \"LocalStop\", \"KTime\", \"Time\", \"\","
                  << (long long)(localStop * (double)kFbxTicksPerSecond) << "\n";
            s << "\t\t}\n\t}\n\tAnimationLayer: " << kLayer << ", \"AnimLayer::BaseLayer\", \"\" {\n\t}\n";
        }
        s << "}\nConnections:  {\n" << connections;
        if (animated)
            s << "\tC: \"OO\"," << kLayer << "," << kStack << "\n";
        s << "}\n";
        return s.str();
    }
};
} // namespace orvel::test

namespace orvel::test
{
// The per-channel cache format: a description file and IFF channel data (big-endian, chunks padded to 4 bytes).
struct ChannelCache
{
    // One sample: its time in ticks (6000 per second) and its points (x, y, z each).
    struct Sample
    {
        int time;
        std::vector<double> points;
    };

    std::string channel = "quadShape";
    bool oneFile = true;
    bool doubles = false;
    int timePerFrame = 200; // 30 frames per second
    int start = 0, end = 0, rate = 200;
    std::vector<Sample> samples;

    std::string Description(const std::string& type = "", const std::string& sampling = "Regular") const
    {
        return "<?xml version=\"1.0\"?>\n<Autodesk_Cache_File>\n  <cacheType Type=\"" +
               (type.empty() ? std::string(oneFile ? "OneFile" : "OneFilePerFrame") : type) +
               "\" Format=\"mcc\"/>\n  <time Range=\"" + std::to_string(start) + "-" + std::to_string(end) +
               "\"/>\n  <cacheTimePerFrame TimePerFrame=\"" + std::to_string(timePerFrame) +
               "\"/>\n  <cacheVersion Version=\"2.0\"/>\n  <Channels>\n    <channel0 ChannelName=\"" + channel +
               "\" ChannelType=\"" + (doubles ? "DoubleVectorArray" : "FloatVectorArray") +
               "\" ChannelInterpretation=\"positions\" SamplingType=\"" + sampling + "\" SamplingRate=\"" +
               std::to_string(rate) + "\" StartTime=\"" + std::to_string(start) + "\" EndTime=\"" +
               std::to_string(end) + "\"/>\n  </Channels>\n</Autodesk_Cache_File>\n";
    }

    static void Put32(std::string& out, uint32_t v)
    {
        for (int i = 3; i >= 0; --i)
            out += (char)(v >> (8 * i));
    }
    static std::string Chunk(const std::string& tag, const std::string& data)
    {
        std::string out = tag;
        Put32(out, (uint32_t)data.size());
        out += data;
        out.append((4 - data.size() % 4) % 4, '\0');
        return out;
    }
    static std::string Int(int v)
    {
        std::string s;
        Put32(s, (uint32_t)v);
        return s;
    }
    static std::string Group(const std::string& kind, const std::string& chunks)
    {
        std::string out = "FOR4";
        Put32(out, (uint32_t)(4 + chunks.size()));
        return out + kind + chunks;
    }
    std::string Header() const
    {
        return Group("CACI", Chunk("VRSN", std::string("0.1\0", 4)) + Chunk("STIM", Int(start)) + Chunk("ETIM", Int(end)));
    }
    std::string SampleGroup(const Sample& s, bool withTime) const
    {
        std::string points;
        for (double v : s.points)
        {
            if (doubles)
            {
                uint64_t u;
                std::memcpy(&u, &v, 8);
                Put32(points, (uint32_t)(u >> 32));
                Put32(points, (uint32_t)u);
            }
            else
            {
                const float f = (float)v;
                uint32_t u;
                std::memcpy(&u, &f, 4);
                Put32(points, u);
            }
        }
        return Group("MYCH", (withTime ? Chunk("TIME", Int(s.time)) : "") + Chunk("CHNM", channel + '\0') +
                                 Chunk("SIZE", Int((int)(s.points.size() / 3))) +
                                 Chunk(doubles ? "DVCA" : "FVCA", points));
    }
    // Writes "<base>.xml" and its data files into the folder; returns the description's path.
    std::string Write(const TestFolder& folder, const std::string& base) const
    {
        if (oneFile)
        {
            std::string data = Header();
            for (const Sample& s : samples)
                data += SampleGroup(s, true);
            folder.Write(base + ".mc", data);
        }
        else
            for (const Sample& s : samples)
            {
                const int frame = s.time / timePerFrame, tick = s.time % timePerFrame;
                folder.Write(base + "Frame" + std::to_string(frame) + (tick ? "Tick" + std::to_string(tick) : "") + ".mc",
                             Header() + SampleGroup(s, false));
            }
        return folder.Write(base + ".xml", Description());
    }
};
} // namespace orvel::test

namespace orvel::test
{
// A provider and an Object of an editor scene to load into.
struct Loader
{
    fbx::FbxSceneProvider provider;
    scene::Scene editor;
    scene::Object* object = editor.AddObject();
    std::string out, err;

    bool Load(const std::string& path)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = provider.Load(object, path.c_str());
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return ok;
    }
    bool LoadBytes(const char* name, const std::vector<char>& bytes, size_t size, const char* format)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = provider.LoadFromMemory(object, name, bytes.data(), size, format);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return ok;
    }
    fbx::Scene* Fbx() const { return provider.GetFbxScene(object); }

    // The scene Node of the first model node of that name, walking the tree as the scene library does.
    scene::Node* NodeNamed(const std::string& name)
    {
        std::vector<scene::Node*> pending{provider.CreateNodes(object)};
        while (!pending.empty())
        {
            scene::Node* n = pending.front();
            pending.erase(pending.begin());
            if (n && name == provider.GetFbxNode(n)->GetName())
                return n;
            for (int i = 0; n && i < provider.GetChildCount(n); ++i)
                pending.push_back(provider.GetChild(n, i));
        }
        return nullptr;
    }
    // Every model node, in the scene's order.
    std::vector<fbx::Node*> Nodes() const
    {
        std::vector<fbx::Node*> nodes;
        for (int i = 0; Fbx() && i < Fbx()->GetNodeCount(); ++i)
            nodes.push_back(Fbx()->GetNode(i));
        return nodes;
    }
    // Where a control point of a node's mesh lands in the scene: global * geometric.
    fbx::Vector4 World(scene::Node* n, int controlPoint)
    {
        const scene::mat4d g = provider.GetGlobalTransform(n, 0.0, -1, nullptr);
        const scene::mat4d geo = provider.GetGeometricTransform(n);
        fbx::AMatrix global, geometric;
        for (int i = 0; i < 16; ++i)
        {
            global.Data()[i] = g.m[i];
            geometric.Data()[i] = geo.m[i];
        }
        return (global * geometric).MultT(provider.GetFbxNode(n)->GetMesh()->GetControlPointAt(controlPoint));
    }
    // The node's control points deformed at a time with the first animation, four doubles each.
    std::vector<double> Deformed(scene::Node* n, double seconds)
    {
        static const scene::mat4d identity = scene::mat4d::Identity();
        std::vector<double> v((size_t)provider.GetVertexCount(n) * 4);
        provider.CopyVertices(n, 4, v.data());
        provider.DeformMesh(n, nullptr, seconds, 0, &identity, -1, v.data());
        return v;
    }
};
} // namespace orvel::test
