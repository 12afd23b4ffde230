// The ASCII FBX 7.5 writer.
//
// The file, in order: the comment "; FBX 7.5.0 project file"; the header extension (FBXVersion 7500); the
// global settings (the scene's axes as UpAxis, FrontAxis, CoordAxis with their signs, UnitScaleFactor in
// centimetres, TimeMode and CustomFrameRate); the document, whose root node has id 0; the definitions (how many
// objects of each type follow); the objects (a Model per node below the root, a Geometry per mesh those nodes
// carry, a Material per material they use); the connections (each Model to its parent's, the root being 0;
// each Geometry and Material to the Models that carry or use it, materials in the node's order, which the
// material elements index); and the takes, as the format's own files end (the current take, and no take, as
// no animation stack is written). Object ids are numbered in the order the objects are written, so that one scene
// always gives the same file.
//
// A Model's type is "Mesh" when its node carries a mesh and "Null" otherwise; its Properties70 hold the local
// translation, rotation (degrees, XYZ) and scaling, and the geometric ones when they are not the identity;
// "Shading" is the node's shading mode as a letter (Y hard, W wire frame, F flat, L light, T texture, U full).
// A Geometry holds the control points ("Vertices", x y z each), the polygons ("PolygonVertexIndex", the last
// corner of each written as -(index + 1)), then per layer its material element ("Materials" holding the index
// array) and its UV elements ("UV", and "UVIndex" unless the reference mode is direct), and a "Layer" per layer
// naming them by type and typed index.
#include "applications/aerochron/fbx/fbxexporter.h"
#include "applications/aerochron/fbx/fbxgeometry.h"
#include "applications/aerochron/fbx/fbxmaterial.h"
#include "applications/aerochron/fbx/fbxnode.h"
#include "applications/aerochron/fbx/fbxscene.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

namespace orvel::fbx
{
namespace
{
// Buffered output to the file; the first failed write is remembered and stops further writing.
class Output
{
public:
    explicit Output(std::FILE* f) : file(f) { buffer.reserve(kChunk + 4096); }

    Output& operator<<(std::string_view s)
    {
        buffer.append(s);
        if (buffer.size() >= kChunk)
            Flush();
        return *this;
    }
    Output& operator<<(char c)
    {
        buffer.push_back(c);
        return *this;
    }
    Output& Int(long long v)
    {
        char text[24];
        const auto r = std::to_chars(text, text + sizeof(text), v);
        return *this << std::string_view(text, size_t(r.ptr - text));
    }
    // The shortest text that reads back as the same double.
    Output& Real(double v)
    {
        char text[32];
        const auto r = std::to_chars(text, text + sizeof(text), v);
        return *this << std::string_view(text, size_t(r.ptr - text));
    }
    // A name in quotes; quotes and line breaks in it would end the string early, so they are replaced.
    Output& Quoted(std::string_view s)
    {
        buffer.push_back('"');
        for (char c : s)
        {
            if (c == '"')
                buffer.append("&quot;");
            else if (c == '\n' || c == '\r')
                buffer.push_back(' ');
            else
                buffer.push_back(c);
        }
        buffer.push_back('"');
        return *this;
    }

    bool Finish(std::string& error)
    {
        Flush();
        if (!failed && std::fflush(file) != 0)
            Fail();
        if (failed)
            error = std::string("Writing the file failed: ") + std::strerror(errorNumber);
        return !failed;
    }

private:
    static constexpr size_t kChunk = size_t(1) << 20;

    void Flush()
    {
        if (!failed && !buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size())
            Fail();
        buffer.clear();
    }
    void Fail()
    {
        failed = true;
        errorNumber = errno ? errno : EIO;
        errno = 0;
    }

    std::FILE* file;
    std::string buffer;
    bool failed = false;
    int errorNumber = 0;
};

// An array of numbers: `name: *count {` then "a:" and the values, a few to a line.
template <class Value> void Array(Output& out, const char* indent, const char* name, size_t count, Value value)
{
    out << indent << name << ": *";
    out.Int((long long)count) << " {\n" << indent << "\ta: ";
    for (size_t i = 0; i < count; ++i)
    {
        if (i > 0 && i % 32 == 0)
            out << ",\n" << indent << '\t';
        else if (i > 0)
            out << ',';
        value(out, i);
    }
    out << '\n' << indent << "}\n";
}

const char* MappingName(MappingMode m)
{
    switch (m)
    {
    case MappingMode::ByControlPoint:
        return "ByVertice";
    case MappingMode::ByPolygonVertex:
        return "ByPolygonVertex";
    case MappingMode::ByPolygon:
        return "ByPolygon";
    case MappingMode::ByEdge:
        return "ByEdge";
    case MappingMode::AllSame:
        return "AllSame";
    case MappingMode::None:
        break;
    }
    return "NoMappingInformation";
}

const char* ReferenceName(ReferenceMode r)
{
    switch (r)
    {
    case ReferenceMode::Index:
        return "Index";
    case ReferenceMode::IndexToDirect:
        return "IndexToDirect";
    case ReferenceMode::Direct:
        break;
    }
    return "Direct";
}

char ShadingLetter(Node::ShadingMode m)
{
    switch (m)
    {
    case Node::ShadingMode::WireFrame:
        return 'W';
    case Node::ShadingMode::Flat:
        return 'F';
    case Node::ShadingMode::Light:
        return 'L';
    case Node::ShadingMode::Texture:
        return 'T';
    case Node::ShadingMode::Full:
        return 'U';
    case Node::ShadingMode::Hard:
        break;
    }
    return 'Y';
}

// One property line of a Properties70 block. Colours and the local transforms are animatable ("A").
void PropertyLine(Output& out, const char* indent, const Property& p)
{
    const std::string& n = p.GetName();
    out << indent << "P: ";
    out.Quoted(n) << ", ";
    const bool colour = n.size() >= 5 && n.compare(n.size() - 5, 5, "Color") == 0;
    switch (p.GetType())
    {
    case PropertyType::Bool:
        out << "\"bool\", \"\", \"\",";
        out.Int(p.GetBool() ? 1 : 0);
        break;
    case PropertyType::Int:
        out << "\"int\", \"Integer\", \"\",";
        out.Int(p.GetInt());
        break;
    case PropertyType::Double:
        out << "\"Number\", \"\", \"A\",";
        out.Real(p.GetDouble());
        break;
    case PropertyType::Double3:
    {
        if (colour)
            out << "\"Color\", \"\", \"A\",";
        else if (n.rfind("Lcl ", 0) == 0)
            out.Quoted(n) << ", \"\", \"A\",";
        else
            out << "\"Vector3D\", \"Vector\", \"\",";
        const Double3 v = p.GetDouble3();
        out.Real(v[0]) << ',';
        out.Real(v[1]) << ',';
        out.Real(v[2]);
        break;
    }
    case PropertyType::String:
        out << "\"KString\", \"\", \"\", ";
        out.Quoted(p.GetString());
        break;
    }
    out << '\n';
}

void Vector3DLine(Output& out, const char* indent, const char* name, const Vector4& v)
{
    out << indent << "P: \"" << name << "\", \"Vector3D\", \"Vector\", \"\",";
    out.Real(v[0]) << ',';
    out.Real(v[1]) << ',';
    out.Real(v[2]) << '\n';
}

// What the file holds of a scene, with the ids of its objects.
struct Contents
{
    std::vector<const Node*> nodes;
    std::vector<const Mesh*> meshes;
    std::vector<const SurfaceMaterial*> materials;
    std::map<const void*, long long> ids;
    long long nextId = 1000;

    void Add(const void* o)
    {
        if (!ids.count(o))
            ids[o] = nextId++;
    }
    long long Id(const void* o) const
    {
        auto it = ids.find(o);
        return it == ids.end() ? 0 : it->second;
    }

    explicit Contents(const Scene& scene)
    {
        Add(&scene);
        // Depth first from the root's children, parents before children.
        std::vector<const Node*> stack;
        const Node* root = scene.GetRootNode();
        for (int i = root ? root->GetChildCount() - 1 : -1; i >= 0; --i)
            stack.push_back(root->GetChild(i));
        while (!stack.empty())
        {
            const Node* n = stack.back();
            stack.pop_back();
            nodes.push_back(n);
            Add(n);
            for (int i = n->GetChildCount() - 1; i >= 0; --i)
                stack.push_back(n->GetChild(i));
        }
        for (const Node* n : nodes)
        {
            if (const Mesh* m = n->GetMesh(); m && !ids.count(m))
            {
                meshes.push_back(m);
                Add(m);
            }
            for (int i = 0; i < n->GetMaterialCount(); ++i)
                if (const SurfaceMaterial* s = n->GetMaterial(i); s && !ids.count(s))
                {
                    materials.push_back(s);
                    Add(s);
                }
        }
    }
};

void WriteHeader(Output& out)
{
    int major = 0, minor = 0, revision = 0;
    GetFileFormatVersion(major, minor, revision);
    out << "; FBX ";
    out.Int(major) << '.';
    out.Int(minor) << '.';
    out.Int(revision) << " project file\n";
    out << "; ----------------------------------------------------\n\n";
    out << "FBXHeaderExtension:  {\n";
    out << "\tFBXHeaderVersion: 1003\n";
    out << "\tFBXVersion: ";
    out.Int(major * 1000 + minor * 100 + revision) << '\n';
    out << "\tEncryptionType: 0\n";
    out << "\tCreator: \"Aerochron scene writer\"\n";
    out << "}\n\n";
}

void WriteGlobalSettings(Output& out, const Scene& scene)
{
    const GlobalSettings& g = scene.GetGlobalSettings();
    int axes[6] = {};
    g.GetAxisSystem().GetFileAxes(axes[0], axes[1], axes[2], axes[3], axes[4], axes[5]);
    static const char* const names[6] = {"UpAxis", "UpAxisSign", "FrontAxis", "FrontAxisSign", "CoordAxis",
                                         "CoordAxisSign"};
    out << "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n";
    for (int i = 0; i < 6; ++i)
    {
        out << "\t\tP: \"" << names[i] << "\", \"int\", \"Integer\", \"\",";
        out.Int(axes[i]) << '\n';
    }
    out << "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",";
    out.Real(g.GetSystemUnit().GetScaleFactor()) << '\n';
    out << "\t\tP: \"TimeMode\", \"enum\", \"\", \"\",";
    out.Int((int)g.GetTimeMode()) << '\n';
    out << "\t\tP: \"CustomFrameRate\", \"double\", \"Number\", \"\",";
    out.Real(g.GetCustomFrameRate()) << '\n';
    out << "\t}\n}\n\n";
}

void WriteDocumentAndDefinitions(Output& out, const Scene& scene, const Contents& c)
{
    out << "Documents:  {\n\tCount: 1\n\tDocument: ";
    out.Int(c.Id(&scene)) << ", ";
    out.Quoted(scene.GetName()) << ", \"Scene\" {\n";
    out << "\t\tProperties70:  {\n";
    out << "\t\t\tP: \"SourceObject\", \"object\", \"\", \"\"\n";
    out << "\t\t\tP: \"ActiveAnimStackName\", \"KString\", \"\", \"\", \"\"\n";
    out << "\t\t}\n\t\tRootNode: 0\n\t}\n}\n\n";
    out << "References:  {\n}\n\n";

    struct Type
    {
        const char* name;
        size_t count;
    } types[] = {{"GlobalSettings", 1}, {"Model", c.nodes.size()}, {"Geometry", c.meshes.size()},
                 {"Material", c.materials.size()}};
    size_t total = 0;
    for (const Type& t : types)
        total += t.count;
    out << "Definitions:  {\n\tVersion: 100\n\tCount: ";
    out.Int((long long)total) << '\n';
    for (const Type& t : types)
        if (t.count > 0)
        {
            out << "\tObjectType: \"" << t.name << "\" {\n\t\tCount: ";
            out.Int((long long)t.count) << "\n\t}\n";
        }
    out << "}\n\n";
}

void WriteGeometry(Output& out, const Mesh& mesh, long long id)
{
    out << "\tGeometry: ";
    out.Int(id) << ", ";
    out.Quoted(std::string("Geometry::") + mesh.GetName()) << ", \"Mesh\" {\n";
    const Vector4* points = mesh.GetControlPoints();
    Array(out, "\t\t", "Vertices", size_t(mesh.GetControlPointsCount()) * 3,
          [points](Output& o, size_t i) { o.Real(points[i / 3][int(i % 3)]); });
    // The last corner of each polygon is marked by its bitwise complement.
    const std::vector<int>& corners = mesh.GetPolygonVertices();
    std::vector<char> last(corners.size(), 0);
    for (int p = 0; p < mesh.GetPolygonCount(); ++p)
        last[size_t(mesh.GetPolygonVertexIndex(p) + mesh.GetPolygonSize(p) - 1)] = 1;
    Array(out, "\t\t", "PolygonVertexIndex", corners.size(),
          [&](Output& o, size_t i) { o.Int(last[i] ? ~(long long)corners[i] : corners[i]); });
    out << "\t\tGeometryVersion: 124\n";

    struct Reference
    {
        const char* type;
        int typedIndex;
    };
    std::vector<std::vector<Reference>> layerElements((size_t)mesh.GetLayerCount());
    int materialCount = 0, uvCount = 0;
    for (int l = 0; l < mesh.GetLayerCount(); ++l)
    {
        const Layer* layer = mesh.GetLayer(l);
        if (const LayerElementMaterial* e = layer->GetMaterials())
        {
            out << "\t\tLayerElementMaterial: ";
            out.Int(materialCount) << " {\n\t\t\tVersion: 101\n\t\t\tName: ";
            out.Quoted(e->GetName()) << "\n\t\t\tMappingInformationType: \"" << MappingName(e->GetMappingMode())
                                     << "\"\n\t\t\tReferenceInformationType: \""
                                     << ReferenceName(e->GetReferenceMode()) << "\"\n";
            const std::vector<int>& index = e->GetIndexArray();
            Array(out, "\t\t\t", "Materials", index.size(), [&](Output& o, size_t i) { o.Int(index[i]); });
            out << "\t\t}\n";
            layerElements[(size_t)l].push_back({"LayerElementMaterial", materialCount++});
        }
        for (const LayerElementUV* e : layer->GetUVSets())
        {
            out << "\t\tLayerElementUV: ";
            out.Int(uvCount) << " {\n\t\t\tVersion: 101\n\t\t\tName: ";
            out.Quoted(e->GetName()) << "\n\t\t\tMappingInformationType: \"" << MappingName(e->GetMappingMode())
                                     << "\"\n\t\t\tReferenceInformationType: \""
                                     << ReferenceName(e->GetReferenceMode()) << "\"\n";
            const std::vector<Vector2>& uv = e->GetDirectArray();
            Array(out, "\t\t\t", "UV", uv.size() * 2, [&](Output& o, size_t i) { o.Real(uv[i / 2][int(i % 2)]); });
            if (e->GetReferenceMode() != ReferenceMode::Direct)
            {
                const std::vector<int>& index = e->GetIndexArray();
                Array(out, "\t\t\t", "UVIndex", index.size(), [&](Output& o, size_t i) { o.Int(index[i]); });
            }
            out << "\t\t}\n";
            layerElements[(size_t)l].push_back({"LayerElementUV", uvCount++});
        }
    }
    for (size_t l = 0; l < layerElements.size(); ++l)
    {
        out << "\t\tLayer: ";
        out.Int((long long)l) << " {\n\t\t\tVersion: 100\n";
        for (const Reference& r : layerElements[l])
        {
            out << "\t\t\tLayerElement:  {\n\t\t\t\tType: \"" << r.type << "\"\n\t\t\t\tTypedIndex: ";
            out.Int(r.typedIndex) << "\n\t\t\t}\n";
        }
        out << "\t\t}\n";
    }
    out << "\t}\n";
}

void WriteModel(Output& out, const Node& node, long long id)
{
    out << "\tModel: ";
    out.Int(id) << ", ";
    out.Quoted(std::string("Model::") + node.GetName()) << (node.GetMesh() ? ", \"Mesh\" {\n" : ", \"Null\" {\n");
    out << "\t\tVersion: 232\n\t\tProperties70:  {\n";
    for (const Property* p : {node.GetLclTranslationProperty(), node.GetLclRotationProperty(),
                              node.GetLclScalingProperty()})
        if (p)
            PropertyLine(out, "\t\t\t", *p);
    const Node::PivotSet s = Node::PivotSet::Source;
    const Vector4 t = node.GetGeometricTranslation(s), r = node.GetGeometricRotation(s),
                  k = node.GetGeometricScaling(s);
    if (t[0] != 0.0 || t[1] != 0.0 || t[2] != 0.0)
        Vector3DLine(out, "\t\t\t", "GeometricTranslation", t);
    if (r[0] != 0.0 || r[1] != 0.0 || r[2] != 0.0)
        Vector3DLine(out, "\t\t\t", "GeometricRotation", r);
    if (k[0] != 1.0 || k[1] != 1.0 || k[2] != 1.0)
        Vector3DLine(out, "\t\t\t", "GeometricScaling", k);
    out << "\t\t}\n\t\tShading: " << ShadingLetter(node.GetShadingMode()) << "\n\t\tCulling: \"CullingOff\"\n\t}\n";
}

void WriteMaterial(Output& out, const SurfaceMaterial& material, long long id)
{
    out << "\tMaterial: ";
    out.Int(id) << ", ";
    out.Quoted(std::string("Material::") + material.GetName()) << ", \"\" {\n\t\tVersion: 102\n\t\tShadingModel: ";
    out.Quoted(material.GetShadingModel()) << "\n\t\tMultiLayer: 0\n\t\tProperties70:  {\n";
    for (int i = 0; i < material.GetPropertyCount(); ++i)
    {
        const Property* p = material.GetProperty(i);
        if (p && p->GetName() != material_property::ShadingModel)
            PropertyLine(out, "\t\t\t", *p);
    }
    out << "\t\t}\n\t}\n";
}

void Connection(Output& out, long long child, long long parent, std::string comment)
{
    // A line break in a name would end the comment early.
    for (char& ch : comment)
        if (ch == '\n' || ch == '\r')
            ch = ' ';
    out << "\n\t;" << comment << "\n\tC: \"OO\",";
    out.Int(child) << ',';
    out.Int(parent) << '\n';
}
// The takes: none is written (the file holds no animation stack), and the current one is the document's
// active stack, "".
void WriteTakes(Output& out)
{
    out << "\n;Takes section\n;----------------------------------------------------\n\n";
    out << "Takes:  {\n\tCurrent: \"\"\n}\n";
}
} // namespace

bool WriteAsciiFbx(const Scene& scene, std::FILE* file, std::string& error)
{
    if (!file)
    {
        error = "No file to write to";
        return false;
    }
    const Contents c(scene);
    Output out(file);
    WriteHeader(out);
    WriteGlobalSettings(out, scene);
    WriteDocumentAndDefinitions(out, scene, c);

    out << "Objects:  {\n";
    for (const Mesh* m : c.meshes)
        WriteGeometry(out, *m, c.Id(m));
    for (const Node* n : c.nodes)
        WriteModel(out, *n, c.Id(n));
    for (const SurfaceMaterial* m : c.materials)
        WriteMaterial(out, *m, c.Id(m));
    out << "}\n\n";

    out << "Connections:  {\n";
    const Node* root = scene.GetRootNode();
    for (const Node* n : c.nodes)
    {
        const Node* parent = n->GetParent();
        const std::string name = std::string("Model::") + n->GetName();
        Connection(out, c.Id(n), parent == root ? 0 : c.Id(parent),
                   name + ", Model::" + (parent == root ? "RootNode" : parent->GetName()));
        if (const Mesh* m = n->GetMesh())
            Connection(out, c.Id(m), c.Id(n), std::string("Geometry::") + m->GetName() + ", " + name);
        for (int i = 0; i < n->GetMaterialCount(); ++i)
            if (const SurfaceMaterial* s = n->GetMaterial(i))
                Connection(out, c.Id(s), c.Id(n), std::string("Material::") + s->GetName() + ", " + name);
    }
    out << "}\n";
    WriteTakes(out);
    return out.Finish(error);
}
} // namespace orvel::fbx
