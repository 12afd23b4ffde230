#pragma once
// Small ASCII FBX 7.4 files written by the tests: objects and connections added one by one, the file written
// with the header, the global settings (Y up, centimetres, 30 frames per second) and an optional animation
// stack "Take 001" with its layer.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
