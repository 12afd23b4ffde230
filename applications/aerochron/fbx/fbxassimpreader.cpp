#include "applications/aerochron/fbx/fbxassimpreader.h"
#include "applications/aerochron/fbx/fbxmodel.h"
#include "applications/aerochron/fbx/fbxrecordimport.h"
#include "platform/base/atomicfile.h"
#include "platform/base/fileloader.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/ProgressHandler.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace orvel::fbx
{
namespace
{
constexpr unsigned kReadFlags = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_ValidateDataStructure;
// The largest FBX file whose records are read again for what assimp leaves out.
constexpr uint64_t kMaxRecordFileSize = 1ull << 30;
constexpr const char* kHelperMark = "_$AssimpFbx$_";
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

// Passes assimp's progress on with a word for the stage.
class Progress : public Assimp::ProgressHandler
{
public:
    explicit Progress(const ReadProgress& r) : report(r) {}
    bool Update(float fraction) override
    {
        if (report && fraction >= 0.0f)
            report(fraction * 100.0f, status);
        return true;
    }
    void UpdateFileRead(int step, int steps) override
    {
        status = "reading";
        ProgressHandler::UpdateFileRead(step, steps);
    }
    void UpdatePostProcess(int step, int steps) override
    {
        status = "processing";
        ProgressHandler::UpdatePostProcess(step, steps);
    }

private:
    ReadProgress report;
    const char* status = "reading";
};

// Serves the bytes of a read from memory under one file name and opens no other file: a file read from memory
// reaches nothing beside it (an OBJ file's material libraries included).
class MemoryFile : public Assimp::IOSystem
{
public:
    MemoryFile(std::string fileName, const void* data, size_t size)
        : name(std::move(fileName)), bytes(static_cast<const uint8_t*>(data)), length(size)
    {
    }
    bool Exists(const char* file) const override { return file && name == file; }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* file, const char* mode) override
    {
        if (!Exists(file) || (mode && std::strpbrk(mode, "wa+")))
            return nullptr;
        return new Assimp::MemoryIOStream(bytes, length);
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }

private:
    const std::string name;
    const uint8_t* const bytes;
    const size_t length;
};

// Whether assimp's reader of OBJ material libraries can take these bytes. It writes a texture statement
// ("map_Kd", "bump", "norm", ...) into the current material without asking whether there is one yet, so a
// library must begin its first statement with "newmtl". Its lines end at CR, LF, form feed and NUL, blanks and
// tabs before a statement do not count, "#" starts a comment line, and a UTF-8 byte-order mark is dropped
// before the first line. A library that holds no statement at all is fine.
bool BeginsWithAMaterial(const std::vector<char>& text)
{
    const auto isLineEnd = [](char c) { return c == '\n' || c == '\r' || c == '\f' || c == '\0'; };
    size_t i = text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    while (i < text.size())
    {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i == text.size())
            break;
        if (isLineEnd(text[i]))
        {
            ++i;
            continue;
        }
        if (text[i] != '#')
            return text.size() - i >= 6 && std::memcmp(&text[i], "newmtl", 6) == 0;
        while (i < text.size() && !isLineEnd(text[i]))
            ++i;
    }
    return true;
}

// A stream of the file being read that keeps count of the streams of that file still open.
class CountedStream : public Assimp::IOStream
{
public:
    CountedStream(Assimp::IOStream* s, std::shared_ptr<int> openCount) : stream(s), count(std::move(openCount))
    {
        ++*count;
    }
    ~CountedStream() override { --*count; }
    size_t Read(void* buffer, size_t size, size_t count) override { return stream->Read(buffer, size, count); }
    size_t Write(const void* buffer, size_t size, size_t count) override { return stream->Write(buffer, size, count); }
    aiReturn Seek(size_t offset, aiOrigin origin) override { return stream->Seek(offset, origin); }
    size_t Tell() const override { return stream->Tell(); }
    size_t FileSize() const override { return stream->FileSize(); }
    void Flush() override { stream->Flush(); }

private:
    std::unique_ptr<Assimp::IOStream> stream;
    std::shared_ptr<int> count;
};

// A file opened for assimp: a stream over a descriptor that was examined as a regular file.
class RegularFileStream : public Assimp::IOStream
{
public:
    RegularFileStream(std::FILE* f, size_t size) : file(f), length(size) {}
    ~RegularFileStream() override { std::fclose(file); }
    size_t Read(void* buffer, size_t size, size_t count) override
    {
        return size && count ? std::fread(buffer, size, count, file) : 0;
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    aiReturn Seek(size_t offset, aiOrigin origin) override
    {
        const int whence = origin == aiOrigin_SET ? SEEK_SET : origin == aiOrigin_CUR ? SEEK_CUR : SEEK_END;
        return fseeko(file, (off_t)offset, whence) == 0 ? aiReturn_SUCCESS : aiReturn_FAILURE;
    }
    size_t Tell() const override { return (size_t)ftello(file); }
    size_t FileSize() const override { return length; }
    void Flush() override {}

private:
    std::FILE* file;
    const size_t length;
};

// Opens every file that assimp reads, the file itself and what it names (an OBJ file's material libraries,
// external textures): for reading only, and only regular files, examined through the open descriptor; a
// folder, a FIFO or a device is refused at once, without waiting on it, and named in `refusedFiles`. Exists
// answers from the file's status, without opening it.
//
// While an OBJ file is read, every other file it opens is one of its material libraries (the one it names, or
// the one of its own name that assimp tries next), and so is the OBJ file itself when it is opened again while
// it is being read (a file that names itself as its library): each library is read whole and checked first,
// and one that assimp's reader cannot take is not opened and fails the read.
class SceneFiles : public Assimp::DefaultIOSystem
{
public:
    SceneFiles(std::string mainFile, bool objFile) : main(std::move(mainFile)), obj(objFile) {}

    bool Exists(const char* file) const override
    {
        struct stat st;
        return file && stat(file, &st) == 0 && S_ISREG(st.st_mode);
    }

    Assimp::IOStream* Open(const char* file, const char* mode) override
    {
        if (!file || (mode && std::strpbrk(mode, "wa+")))
            return nullptr;
        if (!obj)
            return OpenRegular(file);
        if (*mainOpen == 0 && ComparePaths(file, main.c_str()))
        {
            Assimp::IOStream* in = OpenRegular(file);
            return in ? new CountedStream(in, mainOpen) : nullptr;
        }
        std::unique_ptr<Assimp::IOStream> in(OpenRegular(file));
        if (!in)
            return nullptr;
        try
        {
            std::vector<char> text(in->FileSize());
            if (!text.empty() && in->Read(text.data(), 1, text.size()) != text.size())
                return nullptr;
            if (!BeginsWithAMaterial(text))
            {
                refused = file;
                return nullptr;
            }
            auto* copy = new uint8_t[text.size()];
            std::memcpy(copy, text.data(), text.size());
            return new Assimp::MemoryIOStream(copy, text.size(), true);
        }
        catch (const std::exception&)
        {
            return nullptr;
        }
    }

    // The material library that was refused, "" for none.
    std::string refused;
    // The files that were not opened because they are no regular files, with the reason.
    std::vector<std::string> refusedFiles;

private:
    Assimp::IOStream* OpenRegular(const char* file)
    {
        uint64_t size = 0;
        std::string why;
        const int fd = base::OpenRegularFileForReading(file, SIZE_MAX, size, why);
        if (fd < 0)
        {
            struct stat st;
            if (stat(file, &st) == 0)
                refusedFiles.push_back(std::string("the file ") + file + " was not read: " + why);
            return nullptr;
        }
        std::FILE* f = fdopen(fd, "rb");
        if (!f)
        {
            close(fd);
            return nullptr;
        }
        return new RegularFileStream(f, (size_t)size);
    }

    const std::string main;
    const bool obj;
    // The streams of the OBJ file that are open.
    std::shared_ptr<int> mainOpen = std::make_shared<int>(0);
};

std::string Name(const aiString& s)
{
    return std::string(s.data, std::min<size_t>(s.length, MAXLEN - 1));
}

// assimp's matrices apply to column vectors; the model's to row vectors: the same numbers, transposed.
AMatrix ToAMatrix(const aiMatrix4x4& m)
{
    AMatrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.Set(r, c, m[c][r]);
    return out;
}

Double3 Xyz(const Vector4& v)
{
    return Double3(v[0], v[1], v[2]);
}

// The element at an index of an assimp array, null when the array or the index is not there.
template <class T> T* At(T** array, unsigned count, unsigned index)
{
    return array && index < count ? array[index] : nullptr;
}

struct HelperName
{
    std::string base, part;
};

bool SplitHelperName(const std::string& name, HelperName& out)
{
    const size_t at = name.find(kHelperMark);
    if (at == std::string::npos)
        return false;
    out.base = name.substr(0, at);
    out.part = name.substr(at + std::char_traits<char>::length(kHelperMark));
    return true;
}

bool IsGeometricPart(const std::string& part)
{
    return part == "GeometricTranslation" || part == "GeometricRotation" || part == "GeometricScaling";
}

bool IsGeometricInversePart(const std::string& part)
{
    return part == "GeometricTranslationInverse" || part == "GeometricRotationInverse" ||
           part == "GeometricScalingInverse";
}

// A helper of node `base` of the kind the predicate accepts, carrying no mesh.
template <class Pred> bool IsHelperOf(const aiNode* n, const std::string& base, Pred kind)
{
    HelperName h;
    return n && n->mNumMeshes == 0 && SplitHelperName(Name(n->mName), h) && h.base == base && kind(h.part);
}

// A keyed value at a time: the first key's value before it, the last's after it, interpolated between.
template <class Key, class Value, class Blend>
Value Sample(const Key* keys, unsigned count, double t, const Value& fallback, Blend blend)
{
    if (!keys || count == 0)
        return fallback;
    if (!(t > keys[0].mTime))
        return keys[0].mValue;
    if (!(t < keys[count - 1].mTime))
        return keys[count - 1].mValue;
    size_t i = (size_t)(std::upper_bound(keys, keys + count, t, [](double x, const Key& k) { return x < k.mTime; }) - keys);
    i = std::clamp<size_t>(i, 1, count - 1);
    const Key& a = keys[i - 1];
    const Key& b = keys[i];
    const double span = b.mTime - a.mTime;
    if (!(span > 0.0))
        return a.mValue;
    return blend(a.mValue, b.mValue, (float)((t - a.mTime) / span));
}

class Builder
{
public:
    Builder(const aiScene* s, Scene* into) : ai(s), scene(into) {}

    bool Run(std::string& error)
    {
        if (!ai->mRootNode)
            return Fail(error, "the file holds no node tree");
        ReadSettings();
        if (!BuildNodes() || !BuildMeshes() || !BuildLightsAndCameras() || !BuildAnimations())
            return Fail(error, problem);
        MarkSkeletons();
        return true;
    }

private:
    // One model node and the assimp nodes it stands for: the helpers that fold into its local transform,
    // then the node itself.
    struct NodeInfo
    {
        Node* node;
        const aiNode* real;
        std::vector<const aiNode*> localParts;
    };
    // What a channel name animates: a node and which of its local parts (-1: a geometric helper).
    struct Target
    {
        size_t info;
        int part;
    };
    struct MeshEntry
    {
        Mesh* mesh;
        std::vector<unsigned> materials;
    };

    static bool Fail(std::string& error, const std::string& what)
    {
        error = what;
        return false;
    }
    bool Problem(const std::string& what)
    {
        problem = what;
        return false;
    }

    // ---- Global settings ----

    bool Number(const char* key, double& out) const
    {
        const aiMetadata* m = ai->mMetaData;
        if (!m)
            return false;
        int32_t i;
        float f;
        double d;
        if (m->Get(key, i))
            out = i;
        else if (m->Get(key, f))
            out = f;
        else if (m->Get(key, d))
            out = d;
        else
            return false;
        return true;
    }

    bool Integer(const char* key, int& out) const
    {
        double d;
        if (!Number(key, d) || !(d >= -1e6 && d <= 1e6) || d != std::floor(d))
            return false;
        out = (int)d;
        return true;
    }

    void ReadSettings()
    {
        GlobalSettings& g = scene->GetGlobalSettings();
        int a[6];
        const char* keys[6] = {"UpAxis", "UpAxisSign", "FrontAxis", "FrontAxisSign", "CoordAxis", "CoordAxisSign"};
        bool all = true;
        for (int i = 0; i < 6; ++i)
            all = all && Integer(keys[i], a[i]);
        AxisSystem axes;
        if (all)
            axes.SetFromFileAxes(a[0], a[1], a[2], a[3], a[4], a[5]);
        g.SetAxisSystem(axes);
        double unit;
        if (Number("UnitScaleFactor", unit) && unit > 0.0 && std::isfinite(unit))
            g.SetSystemUnit(SystemUnit(unit));
        int mode;
        if (Integer("FrameRate", mode) && mode >= 0 && mode <= (int)TimeMode::Frames119dot88)
            g.SetTimeMode((TimeMode)mode);
        double custom;
        if (Number("CustomFrameRate", custom))
            g.SetCustomFrameRate(custom);
    }

    // ---- Nodes ----

    // The local transform of a node folded from its parts, and its geometric transform.
    static void SetTransforms(Node* n, const aiMatrix4x4& local, const aiMatrix4x4& geometric)
    {
        const AMatrix l = ToAMatrix(local);
        n->SetLclTranslation(Xyz(l.GetT()));
        n->SetLclRotation(Xyz(l.GetR()));
        n->SetLclScaling(Xyz(l.GetS()));
        const AMatrix g = ToAMatrix(geometric);
        n->SetGeometricTranslation(Node::PivotSet::Source, g.GetT());
        n->SetGeometricRotation(Node::PivotSet::Source, g.GetR());
        n->SetGeometricScaling(Node::PivotSet::Source, g.GetS());
    }

    void NameParts(size_t info, const std::vector<const aiNode*>& parts, const std::vector<const aiNode*>& geometric)
    {
        for (size_t p = 0; p < parts.size(); ++p)
            targets.emplace(Name(parts[p]->mName), Target{info, (int)p});
        for (const aiNode* g : geometric)
            targets.emplace(Name(g->mName), Target{info, -1});
        infoByName.emplace(Name(infos[info].real->mName), info);
    }

    bool BuildNodes()
    {
        // The root of the file is the scene's root node.
        const aiNode* aiRoot = ai->mRootNode;
        infos.push_back(NodeInfo{scene->GetRootNode(), aiRoot, {aiRoot}});
        SetTransforms(scene->GetRootNode(), aiRoot->mTransformation, aiMatrix4x4());
        NameParts(0, {aiRoot}, {});

        struct Pending
        {
            const aiNode* start;
            Node* parent;
        };
        std::vector<Pending> pending;
        auto pushChildren = [&](const std::vector<const aiNode*>& children, Node* parent) {
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                pending.push_back(Pending{*it, parent});
        };
        std::vector<const aiNode*> rootChildren;
        if (!Children(aiRoot, "", rootChildren))
            return false;
        pushChildren(rootChildren, scene->GetRootNode());
        while (!pending.empty())
        {
            const Pending p = pending.back();
            pending.pop_back();
            std::vector<const aiNode*> localParts, geometricParts, children;
            const aiNode* real = Collapse(p.start, localParts, geometricParts);
            Node* n = Node::Create(scene, Name(real->mName).c_str());
            if (!n || !p.parent->AddChild(n))
                return Problem("a node could not be made");
            aiMatrix4x4 local, geometric;
            for (const aiNode* part : localParts)
                local = local * part->mTransformation;
            for (const aiNode* part : geometricParts)
                geometric = geometric * part->mTransformation;
            SetTransforms(n, local, geometric);
            infos.push_back(NodeInfo{n, real, localParts});
            NameParts(infos.size() - 1, localParts, geometricParts);
            HelperName h;
            const std::string base = SplitHelperName(Name(p.start->mName), h) && real != p.start ? h.base : "";
            if (!Children(real, base, children))
                return false;
            pushChildren(children, n);
        }
        return true;
    }

    // The children of a node, checked; the inverse geometric helpers of `base` give their own children instead.
    bool Children(const aiNode* n, const std::string& base, std::vector<const aiNode*>& out)
    {
        for (unsigned i = 0; i < n->mNumChildren; ++i)
        {
            const aiNode* c = At(n->mChildren, n->mNumChildren, i);
            if (!c)
                return Problem("a node has a missing child");
            if (!base.empty() && IsHelperOf(c, base, IsGeometricInversePart))
            {
                const aiNode* last = c;
                while (last->mNumChildren == 1 && IsHelperOf(At(last->mChildren, 1, 0), base, IsGeometricInversePart))
                    last = last->mChildren[0];
                if (!Children(last, "", out))
                    return false;
                continue;
            }
            out.push_back(c);
        }
        return true;
    }

    // Follows a chain of helpers of one node down to the node itself. A chain that is not whole (a helper with
    // other than one child, or ending elsewhere than at a node of the helpers' name) is no chain: the start
    // stands for itself.
    static const aiNode* Collapse(const aiNode* start, std::vector<const aiNode*>& localParts,
                                  std::vector<const aiNode*>& geometricParts)
    {
        HelperName h;
        if (SplitHelperName(Name(start->mName), h) && !IsGeometricInversePart(h.part))
        {
            std::vector<const aiNode*> l, g;
            const aiNode* n = start;
            HelperName part;
            while (n && n->mNumMeshes == 0 && n->mNumChildren == 1 && SplitHelperName(Name(n->mName), part) &&
                   part.base == h.base && !IsGeometricInversePart(part.part))
            {
                (IsGeometricPart(part.part) ? g : l).push_back(n);
                n = n->mChildren ? n->mChildren[0] : nullptr;
            }
            if (n && Name(n->mName) == h.base)
            {
                localParts = l;
                localParts.push_back(n);
                geometricParts = g;
                return n;
            }
        }
        localParts = {start};
        geometricParts.clear();
        return start;
    }

    Node* NodeNamed(const std::string& name, bool withoutAttribute) const
    {
        for (const NodeInfo& i : infos)
            if (i.node != scene->GetRootNode() && Name(i.real->mName) == name &&
                (!withoutAttribute || !i.node->GetNodeAttribute()))
                return i.node;
        return nullptr;
    }

    Node* FirstNodeNamed(const std::string& name) const
    {
        auto it = infoByName.find(name);
        return it == infoByName.end() ? nullptr : infos[it->second].node;
    }

    // ---- Materials and textures ----

    FileTexture* TextureFor(const std::string& path)
    {
        auto it = textures.find(path);
        if (it != textures.end())
            return it->second;
        FileTexture* t = FileTexture::Create(scene, path.c_str());
        t->SetFileName(path.c_str());
        t->SetRelativeFileName(path.c_str());
        textures[path] = t;
        return t;
    }

    SurfaceMaterial* MaterialFor(unsigned index)
    {
        auto it = materials.find(index);
        if (it != materials.end())
            return it->second;
        const aiMaterial* m = At(ai->mMaterials, ai->mNumMaterials, index);
        if (!m)
            return nullptr;
        aiString name;
        m->Get(AI_MATKEY_NAME, name);
        aiColor3D colour;
        float shininess = 0.0f, strength = 1.0f;
        const bool hasSpecular = m->Get(AI_MATKEY_COLOR_SPECULAR, colour) == AI_SUCCESS;
        const bool hasShininess = m->Get(AI_MATKEY_SHININESS, shininess) == AI_SUCCESS;
        SurfaceLambert* out = hasSpecular || hasShininess
                                  ? static_cast<SurfaceLambert*>(SurfacePhong::Create(scene, Name(name).c_str()))
                                  : SurfaceLambert::Create(scene, Name(name).c_str());
        namespace mp = material_property;
        auto setColour = [&](const char* property, const char* key, unsigned type, unsigned idx, double factor) {
            aiColor3D c;
            if (m->Get(key, type, idx, c) == AI_SUCCESS)
                out->FindProperty(property)->Set(Double3(c.r * factor, c.g * factor, c.b * factor));
        };
        setColour(mp::EmissiveColor, AI_MATKEY_COLOR_EMISSIVE, 1.0);
        setColour(mp::AmbientColor, AI_MATKEY_COLOR_AMBIENT, 1.0);
        setColour(mp::DiffuseColor, AI_MATKEY_COLOR_DIFFUSE, 1.0);
        if (hasSpecular || hasShininess)
        {
            // The specular colour comes without its factor, which assimp gives as the shininess strength.
            m->Get(AI_MATKEY_SHININESS_STRENGTH, strength);
            setColour(mp::SpecularColor, AI_MATKEY_COLOR_SPECULAR, strength);
            if (hasShininess)
                out->FindProperty(mp::ShininessExponent)->Set((double)shininess);
        }
        const std::pair<aiTextureType, const char*> slots[] = {{aiTextureType_EMISSIVE, mp::EmissiveColor},
                                                               {aiTextureType_AMBIENT, mp::AmbientColor},
                                                               {aiTextureType_DIFFUSE, mp::DiffuseColor},
                                                               {aiTextureType_SPECULAR, mp::SpecularColor}};
        for (const auto& [type, property] : slots)
        {
            aiString path;
            Property* target = out->FindProperty(property);
            if (target && m->GetTextureCount(type) > 0 && m->GetTexture(type, 0, &path) == AI_SUCCESS)
                target->ConnectSrcObject(TextureFor(Name(path)));
        }
        materials[index] = out;
        return out;
    }

    // ---- Meshes and skins ----

    bool BuildMeshes()
    {
        std::map<std::vector<unsigned>, MeshEntry> built;
        for (const NodeInfo& info : infos)
        {
            const aiNode* real = info.real;
            if (real->mNumMeshes == 0)
                continue;
            if (!real->mMeshes)
                return Problem("a node names meshes it does not list");
            std::vector<unsigned> key(real->mMeshes, real->mMeshes + real->mNumMeshes);
            for (unsigned index : key)
                if (!At(ai->mMeshes, ai->mNumMeshes, index))
                    return Problem("a node names a mesh the file does not have");
            auto it = built.find(key);
            if (it == built.end())
            {
                MeshEntry entry{nullptr, {}};
                if (!BuildMesh(key, info.node, entry))
                    return false;
                it = built.emplace(key, entry).first;
            }
            // A mesh shared by several nodes indexes the same materials on each of them.
            for (unsigned material : it->second.materials)
                info.node->AddMaterial(MaterialFor(material));
            info.node->SetNodeAttribute(it->second.mesh);
        }
        return true;
    }

    bool BuildMesh(const std::vector<unsigned>& parts, Node* node, MeshEntry& entry)
    {
        size_t total = 0;
        bool normals = true, uvs = true;
        for (unsigned index : parts)
        {
            const aiMesh* m = ai->mMeshes[index];
            if (m->mNumVertices > 0 && !m->mVertices)
                return Problem("a mesh lacks its vertices");
            total += m->mNumVertices;
            normals = normals && m->mNormals;
            uvs = uvs && m->mTextureCoords[0];
        }
        if (total > (size_t)INT_MAX)
            return Problem("a mesh has too many vertices");
        Mesh* mesh = Mesh::Create(scene, node->GetName());
        mesh->InitControlPoints((int)total);
        LayerElementNormal* normalElement = nullptr;
        LayerElementUV* uvElement = nullptr;
        if (normals)
        {
            normalElement = mesh->CreateElementNormal();
            normalElement->SetMappingMode(MappingMode::ByControlPoint);
            normalElement->SetReferenceMode(ReferenceMode::Direct);
            normalElement->GetDirectArray().reserve(total);
        }
        if (uvs)
        {
            const aiMesh* first = ai->mMeshes[parts[0]];
            const std::string name = first->HasTextureCoordsName(0) ? Name(*first->mTextureCoordsNames[0]) : "";
            uvElement = mesh->CreateElementUV(name.empty() ? "UVSet0" : name.c_str());
            uvElement->SetMappingMode(MappingMode::ByControlPoint);
            uvElement->SetReferenceMode(ReferenceMode::Direct);
            uvElement->GetDirectArray().reserve(total);
        }
        LayerElementMaterial* materialElement = mesh->CreateElementMaterial();
        materialElement->SetMappingMode(MappingMode::ByPolygon);
        materialElement->SetReferenceMode(ReferenceMode::IndexToDirect);

        int offset = 0;
        Vector4* points = mesh->GetControlPoints();
        for (unsigned index : parts)
        {
            const aiMesh* m = ai->mMeshes[index];
            for (unsigned v = 0; v < m->mNumVertices; ++v)
            {
                const aiVector3D& p = m->mVertices[v];
                points[offset + (int)v] = Vector4(p.x, p.y, p.z, 1.0);
                if (normalElement)
                    normalElement->GetDirectArray().push_back(
                        Vector4(m->mNormals[v].x, m->mNormals[v].y, m->mNormals[v].z, 0.0));
                if (uvElement)
                    uvElement->GetDirectArray().push_back(Vector2(m->mTextureCoords[0][v].x, m->mTextureCoords[0][v].y));
            }
            if (!At(ai->mMaterials, ai->mNumMaterials, m->mMaterialIndex))
                return Problem("a mesh names a material the file does not have");
            auto found = std::find(entry.materials.begin(), entry.materials.end(), m->mMaterialIndex);
            const int material = (int)(found - entry.materials.begin());
            if (found == entry.materials.end())
                entry.materials.push_back(m->mMaterialIndex);
            if (m->mNumFaces > 0 && !m->mFaces)
                return Problem("a mesh lacks its faces");
            for (unsigned f = 0; f < m->mNumFaces; ++f)
            {
                const aiFace& face = m->mFaces[f];
                if (face.mNumIndices < 3)
                    continue;
                if (!face.mIndices)
                    return Problem("a face lacks its corners");
                for (unsigned k = 0; k < face.mNumIndices; ++k)
                    if (face.mIndices[k] >= m->mNumVertices)
                        return Problem("a face names a vertex the mesh does not have");
                // Triangles as they are; anything larger as a fan.
                for (unsigned k = 1; k + 1 < face.mNumIndices; ++k)
                {
                    mesh->BeginPolygon(material);
                    mesh->AddPolygon(offset + (int)face.mIndices[0]);
                    mesh->AddPolygon(offset + (int)face.mIndices[k]);
                    mesh->AddPolygon(offset + (int)face.mIndices[k + 1]);
                    mesh->EndPolygon();
                }
            }
            offset += (int)m->mNumVertices;
        }
        entry.mesh = mesh;
        return BuildSkin(parts, node, mesh) && BuildBlendShapes(parts, mesh);
    }

    // The channel name of a morph target: its own, or for a target without a name (glTF files name theirs only
    // when they want to) "target <index>", its index among its mesh's targets, which is the index that the
    // file's other parts of the mesh and its weight keys use.
    static std::string TargetName(const aiAnimMesh* target, unsigned index)
    {
        const std::string name = Name(target->mName);
        return name.empty() ? "target " + std::to_string(index) : name;
    }

    // The morph targets of the parts become one blend shape with a channel per target name (in order of first
    // appearance). Targets of one name are the channel's target shapes in their order (a channel's in-between
    // shapes come as targets of the channel's name), reached at even full weights up to 100 (the file's own
    // full weights, where it has them, are set afterwards from its records). A part without a target of that
    // name keeps its own vertices in the shapes.
    bool BuildBlendShapes(const std::vector<unsigned>& parts, Mesh* mesh)
    {
        std::vector<std::string> names;
        for (unsigned index : parts)
        {
            const aiMesh* m = ai->mMeshes[index];
            if (m->mNumAnimMeshes > 0 && !m->mAnimMeshes)
                return Problem("a mesh lacks its morph targets");
            for (unsigned a = 0; a < m->mNumAnimMeshes; ++a)
            {
                const aiAnimMesh* target = m->mAnimMeshes[a];
                if (!target)
                    return Problem("a mesh has a missing morph target");
                if (target->mNumVertices != m->mNumVertices || (m->mNumVertices > 0 && !target->mVertices))
                    return Problem("a morph target does not move every vertex of its mesh");
                const std::string name = TargetName(target, a);
                if (std::find(names.begin(), names.end(), name) == names.end())
                    names.push_back(name);
            }
        }
        if (names.empty())
            return true;
        BlendShape* blendShape = BlendShape::Create(scene, mesh->GetName());
        mesh->AddDeformer(blendShape);
        for (const std::string& name : names)
        {
            BlendShapeChannel* channel = BlendShapeChannel::Create(scene, name.c_str());
            // The targets of that name in each part.
            std::vector<std::vector<const aiAnimMesh*>> targets(parts.size());
            size_t shapes = 0;
            for (size_t p = 0; p < parts.size(); ++p)
            {
                const aiMesh* m = ai->mMeshes[parts[p]];
                for (unsigned a = 0; a < m->mNumAnimMeshes; ++a)
                    if (TargetName(m->mAnimMeshes[a], a) == name)
                    {
                        targets[p].push_back(m->mAnimMeshes[a]);
                        channelsByTarget[{parts[p], a}] = channel;
                    }
                shapes = std::max(shapes, targets[p].size());
            }
            for (size_t k = 0; k < shapes; ++k)
            {
                Shape* shape = Shape::Create(scene, name.c_str());
                shape->InitControlPoints(mesh->GetControlPointsCount());
                int offset = 0;
                for (size_t p = 0; p < parts.size(); ++p)
                {
                    const aiMesh* m = ai->mMeshes[parts[p]];
                    const aiVector3D* from = k < targets[p].size() ? targets[p][k]->mVertices : m->mVertices;
                    for (unsigned v = 0; v < m->mNumVertices; ++v)
                        shape->SetControlPointAt(Vector4(from[v].x, from[v].y, from[v].z, 1.0), offset + (int)v);
                    offset += (int)m->mNumVertices;
                }
                channel->AddTargetShape(shape, 100.0 * (double)(k + 1) / (double)shapes);
            }
            blendShape->AddBlendShapeChannel(channel);
        }
        return true;
    }

    bool BuildSkin(const std::vector<unsigned>& parts, Node* node, Mesh* mesh)
    {
        Skin* skin = nullptr;
        std::map<std::string, Cluster*> clusters;
        // Where the mesh was bound: its node's global transform (the scene has no current stack yet, so
        // this is the static one).
        const AMatrix bind = node->EvaluateGlobalTransform();
        int offset = 0;
        for (unsigned index : parts)
        {
            const aiMesh* m = ai->mMeshes[index];
            if (m->mNumBones > 0 && !m->mBones)
                return Problem("a mesh lacks its bones");
            for (unsigned b = 0; b < m->mNumBones; ++b)
            {
                const aiBone* bone = m->mBones[b];
                if (!bone)
                    return Problem("a mesh has a missing bone");
                if (bone->mNumWeights > 0 && !bone->mWeights)
                    return Problem("a bone lacks its weights");
                const std::string name = Name(bone->mName);
                Cluster*& cluster = clusters[name];
                if (!cluster)
                {
                    if (!skin)
                    {
                        skin = Skin::Create(scene, "");
                        mesh->AddDeformer(skin);
                    }
                    cluster = Cluster::Create(scene, name.c_str());
                    cluster->SetLink(FirstNodeNamed(name));
                    // The offset matrix takes the mesh node's space to the bone's at binding (the geometric
                    // transform is applied apart, as for every cluster): offset = link^-1 * bind, so
                    // link = bind * offset^-1.
                    cluster->SetTransformMatrix(bind);
                    cluster->SetTransformLinkMatrix(bind * ToAMatrix(bone->mOffsetMatrix).Inverse());
                    skin->AddCluster(cluster);
                }
                for (unsigned w = 0; w < bone->mNumWeights; ++w)
                {
                    const aiVertexWeight& vw = bone->mWeights[w];
                    if (vw.mVertexId >= m->mNumVertices)
                        return Problem("a bone weighs a vertex the mesh does not have");
                    cluster->AddControlPointIndex(offset + (int)vw.mVertexId, vw.mWeight);
                }
            }
            offset += (int)m->mNumVertices;
        }
        return true;
    }

    void MarkSkeletons()
    {
        for (int i = 0; i < scene->GetDeformerCount(); ++i)
            if (auto* skin = dynamic_cast<Skin*>(scene->GetDeformer(i)))
                for (int c = 0; c < skin->GetClusterCount(); ++c)
                {
                    Node* link = skin->GetCluster(c)->GetLink();
                    if (link && !link->GetNodeAttribute() && link != scene->GetRootNode())
                    {
                        Skeleton* bone = Skeleton::Create(scene, link->GetName());
                        bone->SetSkeletonType(Skeleton::Type::LimbNode);
                        link->SetNodeAttribute(bone);
                    }
                }
    }

    // ---- Lights and cameras ----

    bool BuildLightsAndCameras()
    {
        if (ai->mNumLights > 0 && !ai->mLights)
            return Problem("the file lacks its lights");
        for (unsigned i = 0; i < ai->mNumLights; ++i)
        {
            const aiLight* l = ai->mLights[i];
            if (!l)
                return Problem("the file has a missing light");
            Light::Type type;
            switch (l->mType)
            {
            case aiLightSource_POINT: type = Light::Type::Point; break;
            case aiLightSource_DIRECTIONAL: type = Light::Type::Directional; break;
            case aiLightSource_SPOT: type = Light::Type::Spot; break;
            case aiLightSource_AREA: type = Light::Type::Area; break;
            default: continue;
            }
            Node* n = NodeNamed(Name(l->mName), true);
            if (!n)
                continue;
            Light* light = Light::Create(scene, Name(l->mName).c_str());
            light->SetLightType(type);
            light->FindProperty("Color")->Set(Double3(l->mColorDiffuse.r, l->mColorDiffuse.g, l->mColorDiffuse.b));
            if (type == Light::Type::Spot)
            {
                light->FindProperty("InnerAngle")->Set(l->mAngleInnerCone * kDegrees);
                light->FindProperty("OuterAngle")->Set(l->mAngleOuterCone * kDegrees);
            }
            n->SetNodeAttribute(light);
        }
        if (ai->mNumCameras > 0 && !ai->mCameras)
            return Problem("the file lacks its cameras");
        for (unsigned i = 0; i < ai->mNumCameras; ++i)
        {
            const aiCamera* c = ai->mCameras[i];
            if (!c)
                return Problem("the file has a missing camera");
            Node* n = NodeNamed(Name(c->mName), true);
            if (!n)
                continue;
            Camera* camera = Camera::Create(scene, Name(c->mName).c_str());
            camera->FindProperty("FieldOfView")->Set(c->mHorizontalFOV * kDegrees);
            camera->FindProperty("NearPlane")->Set((double)c->mClipPlaneNear);
            camera->FindProperty("FarPlane")->Set((double)c->mClipPlaneFar);
            n->SetNodeAttribute(camera);
        }
        return true;
    }

    // ---- Animations ----

    // A helper's or node's transform at a time (ticks): its channel's keys where it has them, its own
    // transform's parts where not.
    static aiMatrix4x4 Evaluate(const aiNode* part, const aiNodeAnim* channel, double t)
    {
        if (!channel)
            return part->mTransformation;
        aiVector3D scaling, position;
        aiQuaternion rotation;
        part->mTransformation.Decompose(scaling, rotation, position);
        auto lerp = [](const aiVector3D& a, const aiVector3D& b, float f) { return a + (b - a) * f; };
        auto slerp = [](const aiQuaternion& a, const aiQuaternion& b, float f) {
            aiQuaternion out;
            aiQuaternion::Interpolate(out, a, b, f);
            return out;
        };
        position = Sample(channel->mPositionKeys, channel->mNumPositionKeys, t, position, lerp);
        rotation = Sample(channel->mRotationKeys, channel->mNumRotationKeys, t, rotation, slerp);
        scaling = Sample(channel->mScalingKeys, channel->mNumScalingKeys, t, scaling, lerp);
        return aiMatrix4x4(scaling, rotation.Normalize(), position);
    }

    bool BuildAnimations()
    {
        if (ai->mNumAnimations > 0 && !ai->mAnimations)
            return Problem("the file lacks its animations");
        const double frameRate = scene->GetGlobalSettings().GetFrameRate();
        for (unsigned a = 0; a < ai->mNumAnimations; ++a)
        {
            const aiAnimation* anim = ai->mAnimations[a];
            if (!anim)
                return Problem("the file has a missing animation");
            if (anim->mNumChannels > 0 && !anim->mChannels)
                return Problem("an animation lacks its channels");
            AnimStack* stack = AnimStack::Create(scene, Name(anim->mName).c_str());
            AnimLayer* layer = AnimLayer::Create(scene, "BaseLayer");
            stack->AddLayer(layer);
            if (!scene->GetCurrentAnimationStack())
                scene->SetCurrentAnimationStack(stack);
            const double ticksPerSecond =
                anim->mTicksPerSecond > 0.0 && std::isfinite(anim->mTicksPerSecond) ? anim->mTicksPerSecond : frameRate;
            Time start, stop;
            stop.SetSecondDouble(anim->mDuration > 0.0 ? anim->mDuration / ticksPerSecond : 0.0);
            stack->SetLocalTimeSpan(start, stop);

            // The channels of each node, by the part they animate.
            std::map<size_t, std::map<int, const aiNodeAnim*>> byNode;
            for (unsigned c = 0; c < anim->mNumChannels; ++c)
            {
                const aiNodeAnim* ch = anim->mChannels[c];
                if (!ch)
                    return Problem("an animation has a missing channel");
                if ((ch->mNumPositionKeys > 0 && !ch->mPositionKeys) || (ch->mNumRotationKeys > 0 && !ch->mRotationKeys) ||
                    (ch->mNumScalingKeys > 0 && !ch->mScalingKeys))
                    return Problem("a channel lacks its keys");
                auto t = targets.find(Name(ch->mNodeName));
                if (t == targets.end() || t->second.part < 0)
                    continue;
                byNode[t->second.info].emplace(t->second.part, ch);
            }
            for (const auto& [info, channels] : byNode)
                AnimateNode(infos[info], channels, layer, ticksPerSecond);
            if (!AnimateMorphs(anim, layer, ticksPerSecond, stack))
                return false;
        }
        return true;
    }

    // Morph channels key the weights of morph targets (0 to 1); they become the curves of the blend-shape
    // channels' "DeformPercent" (0 to 100). An FBX file's channel names one mesh of a node ("<node name>*<index
    // among the node's meshes>"); another format's names the node, and its keys hold for every mesh of the node
    // (the parts of one mesh share their targets' indexes). A channel whose node or targets the scene does not
    // have is named in a warning.
    //
    // assimp counts the key times of an animation from its first node key, or from the stack's local start when
    // the file gives one. An animation with neither (only morph keys, no local time span) ends with the
    // duration assimp starts from, -2e10, and its morph keys counted from 1e10: they are moved back.
    bool AnimateMorphs(const aiAnimation* anim, AnimLayer* layer, double ticksPerSecond, AnimStack* stack)
    {
        if (anim->mNumMorphMeshChannels > 0 && !anim->mMorphMeshChannels)
            return Problem("an animation lacks its morph channels");
        const bool unanchored = anim->mDuration < 0.0;
        const double shift = unanchored ? 1e10 : 0.0;
        double last = 0.0;
        for (unsigned c = 0; c < anim->mNumMorphMeshChannels; ++c)
        {
            const aiMeshMorphAnim* ch = anim->mMorphMeshChannels[c];
            if (!ch)
                return Problem("an animation has a missing morph channel");
            if (ch->mNumKeys > 0 && !ch->mKeys)
                return Problem("a morph channel lacks its keys");
            const std::string name = Name(ch->mName);
            // The meshes the channel keys.
            std::vector<unsigned> meshes;
            const size_t star = name.find_last_of('*');
            const std::string number = star == std::string::npos ? "" : name.substr(star + 1);
            auto node = infoByName.end();
            if (!number.empty() && number.size() <= 9 && number.find_first_not_of("0123456789") == std::string::npos)
            {
                node = infoByName.find(name.substr(0, star));
                const unsigned k = (unsigned)std::stoul(number);
                const aiNode* real = node == infoByName.end() ? nullptr : infos[node->second].real;
                if (real && k < real->mNumMeshes && real->mMeshes)
                    meshes.push_back(real->mMeshes[k]);
            }
            else if ((node = infoByName.find(name)) != infoByName.end())
            {
                const aiNode* real = infos[node->second].real;
                for (unsigned k = 0; real->mMeshes && k < real->mNumMeshes; ++k)
                    meshes.push_back(real->mMeshes[k]);
            }
            size_t keyed = 0, missed = 0;
            for (unsigned i = 0; i < ch->mNumKeys; ++i)
            {
                const aiMeshMorphKey& key = ch->mKeys[i];
                if (key.mNumValuesAndWeights > 0 && (!key.mValues || !key.mWeights))
                    return Problem("a morph key lacks its weights");
                const double t = key.mTime + shift;
                if (!std::isfinite(t))
                    continue;
                Time time;
                time.SetSecondDouble(t / ticksPerSecond);
                last = std::max(last, t / ticksPerSecond);
                for (unsigned q = 0; q < key.mNumValuesAndWeights; ++q)
                {
                    // A channel keyed through several meshes gets one key a time.
                    std::set<BlendShapeChannel*> done;
                    for (unsigned meshIndex : meshes)
                    {
                        auto channel = channelsByTarget.find({meshIndex, key.mValues[q]});
                        if (channel == channelsByTarget.end() || !done.insert(channel->second).second)
                            continue;
                        channel->second->GetDeformPercentProperty()->GetCurve(layer, nullptr, true)->KeyAdd(
                            time, (float)(key.mWeights[q] * 100.0));
                    }
                    (done.empty() ? missed : keyed) += 1;
                }
            }
            if (missed > 0)
                scene->AddImportWarning("the morph animation \"" + Name(anim->mName) + "\" of \"" + name + "\" was " +
                                        (keyed > 0 ? "brought in only in part: " : "not brought in: ") +
                                        std::to_string(missed) + " of its weights name no morph target of the scene");
        }
        if (unanchored)
        {
            Time start, stop;
            stop.SetSecondDouble(last);
            stack->SetLocalTimeSpan(start, stop);
        }
        return true;
    }

    void AnimateNode(const NodeInfo& info, const std::map<int, const aiNodeAnim*>& channels, AnimLayer* layer,
                     double ticksPerSecond)
    {
        std::vector<double> times;
        for (const auto& [part, ch] : channels)
        {
            for (unsigned k = 0; k < ch->mNumPositionKeys; ++k)
                times.push_back(ch->mPositionKeys[k].mTime);
            for (unsigned k = 0; k < ch->mNumRotationKeys; ++k)
                times.push_back(ch->mRotationKeys[k].mTime);
            for (unsigned k = 0; k < ch->mNumScalingKeys; ++k)
                times.push_back(ch->mScalingKeys[k].mTime);
        }
        times.erase(std::remove_if(times.begin(), times.end(), [](double t) { return !std::isfinite(t); }), times.end());
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        if (times.empty())
            return;

        Node* n = info.node;
        Property* properties[3] = {n->GetLclTranslationProperty(), n->GetLclRotationProperty(), n->GetLclScalingProperty()};
        const char* names[3] = {"X", "Y", "Z"};
        AnimCurve* curves[3][3];
        for (int p = 0; p < 3; ++p)
            for (int c = 0; c < 3; ++c)
                curves[p][c] = properties[p]->GetCurve(layer, names[c], true);
        Vector4 previous = n->GetLclRotation();
        for (double t : times)
        {
            aiMatrix4x4 local;
            for (size_t p = 0; p < info.localParts.size(); ++p)
            {
                auto ch = channels.find((int)p);
                local = local * Evaluate(info.localParts[p], ch == channels.end() ? nullptr : ch->second, t);
            }
            const AMatrix m = ToAMatrix(local);
            const Vector4 values[3] = {m.GetT(), NearestEulerXYZ(m.GetR(), previous), m.GetS()};
            previous = values[1];
            Time time;
            time.SetSecondDouble(t / ticksPerSecond);
            for (int p = 0; p < 3; ++p)
                for (int c = 0; c < 3; ++c)
                    curves[p][c]->KeyAdd(time, (float)values[p][c]);
        }
    }

    const aiScene* ai;
    Scene* scene;
    std::string problem;
    std::vector<NodeInfo> infos;
    std::map<std::string, Target> targets;
    std::map<std::string, size_t> infoByName;
    std::map<unsigned, SurfaceMaterial*> materials;
    std::map<std::string, FileTexture*> textures;
    // The blend-shape channel of each morph target: (assimp mesh, target index).
    std::map<std::pair<unsigned, unsigned>, BlendShapeChannel*> channelsByTarget;
};

Scene* Build(Manager* manager, const aiScene* ai, const std::string& readError, std::string& error)
{
    if (!ai)
    {
        error = readError.empty() ? "the file could not be read" : readError;
        return nullptr;
    }
    Scene* scene = Scene::Create(manager, "Scene");
    if (!scene)
    {
        error = "no scene could be made";
        return nullptr;
    }
    Builder builder(ai, scene);
    return builder.Run(error) ? scene : nullptr;
}

// Whether the file name's extension is `extension` (lower case), in any case.
bool HasExtension(const std::string& path, const char* wanted)
{
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos)
        return false;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = (char)std::tolower((unsigned char)c);
    return extension == wanted;
}
// The records of an FBX file that assimp leaves out (fbxrecordimport.h), read before assimp reads the file.
// Fails, with the reason, for a file on whose connections assimp's reader would not end.
bool ReadRecordsOfFile(const std::string& path, LeftOutRecords& records, std::string& error)
{
    if (!HasExtension(path, "fbx"))
        return true;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!base::FileLoader::GetFileLoader()->Load(path, bytes, kMaxRecordFileSize, &why))
    {
        records.fbx = true;
        records.warnings.push_back("the poses, vertex caches, light curves and blend-shape weights of the file were "
                                   "not brought in: the file cannot be read for them: " + why);
        return true;
    }
    records = ReadRecordsAssimpLeavesOut(bytes.data(), bytes.size());
    error = records.readerStops;
    return error.empty();
}
} // namespace

bool HasSceneReader(const std::string& extension)
{
    if (extension.empty() || extension == ".")
        return false;
    Assimp::Importer importer;
    return importer.IsExtensionSupported(extension[0] == '.' ? extension : "." + extension);
}

Scene* ReadSceneFile(Manager* manager, const std::string& path, const ReadProgress& progress, std::string& error)
{
    try
    {
        LeftOutRecords records;
        if (!ReadRecordsOfFile(path, records, error))
            return nullptr;
        Assimp::Importer importer;
        auto* files = new SceneFiles(path, HasExtension(path, "obj"));
        importer.SetIOHandler(files);
        importer.SetProgressHandler(new Progress(progress));
        const aiScene* ai = importer.ReadFile(path, kReadFlags);
        if (!files->refused.empty())
        {
            error = "the material library " + files->refused +
                    " has a statement before its first material (\"newmtl\")";
            return nullptr;
        }
        Scene* scene = Build(manager, ai, ai ? "" : importer.GetErrorString(), error);
        if (scene)
        {
            for (const std::string& w : files->refusedFiles)
                scene->AddImportWarning(w);
            AddRecordsAssimpLeavesOut(scene, records, std::filesystem::path(path).parent_path().string());
        }
        return scene;
    }
    catch (const std::bad_alloc&)
    {
        error = "the file does not fit in memory";
    }
    catch (const std::exception& e)
    {
        error = e.what();
    }
    catch (...)
    {
        error = "the reader failed";
    }
    return nullptr;
}

Scene* ReadSceneFromMemory(Manager* manager, const void* data, size_t size, const std::string& format,
                           const ReadProgress& progress, std::string& error)
{
    try
    {
        if (!data || size == 0)
        {
            error = "the file is empty";
            return nullptr;
        }
        // Named as a file of that extension ("input." without one), so that assimp picks the reader as it does
        // for files.
        const std::string name = "input." + format;
        const LeftOutRecords records = ReadRecordsAssimpLeavesOut(data, size);
        error = records.readerStops;
        if (!error.empty())
            return nullptr;
        Assimp::Importer importer;
        importer.SetIOHandler(new MemoryFile(name, data, size));
        importer.SetProgressHandler(new Progress(progress));
        const aiScene* ai = importer.ReadFile(name, kReadFlags);
        Scene* scene = Build(manager, ai, ai ? "" : importer.GetErrorString(), error);
        AddRecordsAssimpLeavesOut(scene, records, "");
        return scene;
    }
    catch (const std::exception& e)
    {
        error = e.what();
    }
    catch (...)
    {
        error = "the reader failed";
    }
    return nullptr;
}
} // namespace orvel::fbx
