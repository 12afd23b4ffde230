/*
 * Adds poses, vertex caches, light curves and blend-shape full weights from a file's raw records
 * to a scene whose nodes, meshes and lights are already in place. The bytes are first read into a
 * LeftOutRecords, which carries the record tree, the warnings and the reason a reader would stop;
 * that step touches no scene. The tree then goes to RecordImport, which indexes objects by id and
 * connections in both directions, and finds the scene's node for a file's model by name. Model
 * loops and time properties are looked for in the records or, for a text that does not read, in
 * its words.
 */
#include "applications/aerochron/fbx/fbxrecordimport.h"
#include "applications/aerochron/fbx/fbxmodel.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <tuple>
#include <utility>

namespace orvel::fbx
{
namespace
{
// Key attribute flags of animation curves: the interpolation bits.
constexpr int64_t kKeyConstant = 0x2;

// A number of the file as an integer, 0 when it is not finite and the nearest bound beyond the range.
int64_t ToInteger(double d)
{
    // Casting a NaN or an out-of-range double to an integer is undefined, so these cases are
    // settled before the cast. The bound lies just below 2^63 (about 9.223e18): 9.1e18 is cast,
    // 9.3e18 gives INT64_MAX.
    if (!std::isfinite(d))
        return 0;
    return d >= 9.2e18 ? INT64_MAX : d <= -9.2e18 ? INT64_MIN : (int64_t)d;
}

// A number of the file as a float, infinite beyond the float range.
float ToFloat(double d)
{
    // A finite double beyond the float range has no defined conversion, so 1e39 is made infinite
    // by hand. NaN and infinities pass through the cast as they are.
    if (std::isfinite(d) && std::fabs(d) > (double)FLT_MAX)
        return d > 0 ? INFINITY : -INFINITY;
    return (float)d;
}

struct FileObject
{
    // Points into the caller's record tree, which has to stay alive and unmoved during the import.
    const Record* record = nullptr;
    std::string kind;     // the record's name: "Model", "Deformer", "Pose", ...
    std::string name;     // without its class
    std::string subclass; // the third value: "Mesh", "VertexCacheDeformer", "BindPose", ...
};

// One end of a connection, stored under the id of the other end.
struct Link
{
    int64_t other;
    std::string property; // "" for an object-to-object connection
};

class RecordImport
{
public:
    RecordImport(Scene* s, const std::string& f) : scene(s), folder(f) {}

    // Objects and connections are indexed completely before anything is added, because the
    // handlers follow links to objects that may stand later in the file. The two sections may
    // therefore come in either order.
    void Run(const std::vector<Record>& top)
    {
        for (const Record& r : top)
        {
            if (r.name == "Objects")
                IndexObjects(r);
            else if (r.name == "Connections")
                IndexConnections(r);
        }
        // emplace keeps the first node of a name, so when several nodes share a name the file's
        // models of that name all lead to the first one.
        for (int i = 0; i < scene->GetNodeCount(); ++i)
            nodesByName.emplace(scene->GetNode(i)->GetName(), scene->GetNode(i));
        // The map is ordered by id, so poses and deformers are created in ascending id order, not
        // in file order.
        for (const auto& [id, o] : objects)
        {
            if (o.kind == "Pose")
                AddPose(o);
            else if (o.kind == "Deformer" && o.subclass == "VertexCacheDeformer")
                AddVertexCache(id, o);
            else if (o.kind == "NodeAttribute" && o.subclass == "Light")
                AddLightCurves(id);
            else if (o.kind == "Deformer" && o.subclass == "BlendShapeChannel")
                SetFullWeights(id, o);
        }
    }

private:
    void IndexObjects(const Record& list)
    {
        for (const Record& r : list.children)
        {
            // Connections refer to objects by integer id, so an object without one could not be
            // linked and is left out.
            if (r.values.empty() || r.values[0].type != RecordValue::Type::Integer)
                continue;
            FileObject o;
            o.record = &r;
            o.kind = r.name;
            if (r.values.size() > 1)
                o.name = ObjectName(r.values[1].text);
            if (r.values.size() > 2)
                o.subclass = r.values[2].text;
            // The first object with a given id wins; a later duplicate is ignored.
            objects.emplace(r.values[0].integer, std::move(o));
        }
    }

    void IndexConnections(const Record& list)
    {
        for (const Record& c : list.children)
        {
            if (c.name != "C" || c.values.size() < 3 || c.values[1].type != RecordValue::Type::Integer ||
                c.values[2].type != RecordValue::Type::Integer)
                continue;
            const std::string& type = c.values[0].text;
            std::string property;
            // An object-to-property connection without its property name fails this test and then
            // the next one, so it is dropped like the other connection types.
            if (type == "OP" && c.values.size() > 3)
                property = c.values[3].text;
            else if (type != "OO")
                continue;
            // Each connection is stored twice so that it can be followed both ways: "OO",5,9 puts
            // 9 under parents[5] and 5 under children[9].
            const int64_t child = c.values[1].integer, parent = c.values[2].integer;
            parents[child].push_back(Link{parent, property});
            children[parent].push_back(Link{child, property});
        }
    }

    // Null both for an unknown id and for an object of another kind, so callers need no separate
    // check of the kind.
    const FileObject* Find(int64_t id, const char* kind) const
    {
        auto it = objects.find(id);
        return it != objects.end() && it->second.kind == kind ? &it->second : nullptr;
    }

    // The ids of the objects of that kind linked to `id` (as parents or as children), in connection order.
    std::vector<std::pair<int64_t, std::string>> Linked(const std::map<int64_t, std::vector<Link>>& links,
                                                        int64_t id, const char* kind) const
    {
        std::vector<std::pair<int64_t, std::string>> out;
        auto it = links.find(id);
        if (it == links.end())
            return out;
        // Only ids that are in `objects` get through, which is why callers can use objects.at()
        // and Find() on the results without a check. A connection repeated in the file gives its
        // id twice.
        for (const Link& l : it->second)
            if (Find(l.other, kind))
                out.emplace_back(l.other, l.property);
        return out;
    }

    // Goes from the id to the file's model, and from its name to the scene's node. Null when the
    // id is no model or the scene has no node of that name.
    Node* NodeOfModel(int64_t modelId) const
    {
        const FileObject* model = Find(modelId, "Model");
        if (!model)
            return nullptr;
        auto it = nodesByName.find(model->name);
        return it == nodesByName.end() ? nullptr : it->second;
    }

    // A property of an object ("P" records of "Properties70": name, type, label, flags, value...).
    static const Record* Prop(const Record& object, const char* name)
    {
        const Record* list = object.Child("Properties70");
        if (!list)
            return nullptr;
        for (const Record& p : list->children)
            if (p.name == "P" && !p.values.empty() && p.values[0].text == name)
                return &p;
        return nullptr;
    }
    static std::string PropText(const Record& object, const char* name)
    {
        // The first four values are name, type, label and flags, so the property's own value is at
        // index 4 and a record with fewer than five values has none.
        const Record* p = Prop(object, name);
        return p && p->values.size() > 4 ? p->values[4].text : "";
    }
    // `out` keeps the caller's preset when the property is missing or not a number, so callers set
    // their default first. A value that is not finite is written to `out` but still returns false.
    static bool PropNumber(const Record& object, const char* name, double& out)
    {
        const Record* p = Prop(object, name);
        if (!p || p->values.size() <= 4 || (p->values[4].type != RecordValue::Type::Integer &&
                                            p->values[4].type != RecordValue::Type::Number))
            return false;
        out = p->values[4].AsDouble();
        return std::isfinite(out);
    }

    // ---- Poses ----

    void AddPose(const FileObject& o)
    {
        const Record* type = o.record->Child("Type");
        // The "Type" record decides; the object's subclass stands in when that record is missing
        // or empty.
        const std::string kind = type && !type->values.empty() ? type->values[0].text : o.subclass;
        // The pose is created before its entries are looked at, so it exists in the scene even
        // when no entry matches a node.
        Pose* pose = Pose::Create(scene, o.name.c_str());
        pose->SetIsBindPose(kind == "BindPose");
        for (const Record& entry : o.record->children)
        {
            if (entry.name != "PoseNode")
                continue;
            const Record* node = entry.Child("Node");
            const Record* matrix = entry.Child("Matrix");
            if (!node || node->values.empty() || !matrix)
                continue;
            Node* n = NodeOfModel(node->values[0].AsInteger());
            const std::vector<double> m = matrix->Numbers();
            if (!n || m.size() != 16)
                continue;
            // The 16 numbers are taken row by row: m[13] goes to row 3, column 1.
            AMatrix a;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    a.Set(r, c, m[(size_t)(r * 4 + c)]);
            // Without the third argument the matrix is stored as a global one. A node listed twice
            // keeps the last matrix, since Add replaces it.
            pose->Add(n, a);
        }
    }

    // ---- Vertex caches ----

    std::string InFolder(const std::string& name) const
    {
        // An empty name stays empty; joining it to the folder would turn a missing cache file into
        // the folder's own path.
        if (name.empty() || folder.empty())
            return name;
        const std::filesystem::path p(name);
        return p.is_absolute() ? name : (std::filesystem::path(folder) / p).string();
    }

    // Follows the deformer to its geometries and on to the models that use them. Each model whose
    // node has a mesh gets its own deformer and cache object, so a geometry shared by two models
    // gives two of each.
    void AddVertexCache(int64_t id, const FileObject& o)
    {
        for (const auto& [geometryId, unused] : Linked(parents, id, "Geometry"))
        {
            (void)unused;
            for (const auto& [modelId, unused2] : Linked(parents, geometryId, "Model"))
            {
                (void)unused2;
                Node* node = NodeOfModel(modelId);
                Mesh* mesh = node ? node->GetMesh() : nullptr;
                if (!mesh)
                    continue;
                auto* deformer = VertexCacheDeformer::Create(scene, o.name.c_str());
                double active = 1.0;
                // Without a usable "Active" value SetActive is not called and the deformer keeps
                // the state it was created with.
                if (PropNumber(*o.record, "Active", active))
                    deformer->SetActive(active != 0.0);
                deformer->FindProperty("Channel")->Set(PropText(*o.record, "Channel"));
                const auto caches = Linked(children, id, "Cache");
                // Only the first connected cache is used; with none, the deformer is still added,
                // without a cache.
                if (!caches.empty())
                {
                    const FileObject& c = objects.at(caches.front().first);
                    Cache* cache = Cache::Create(scene, c.name.c_str());
                    const std::string relative = InFolder(PropText(*c.record, "CacheFileName"));
                    cache->SetCacheFileName(relative.c_str(), PropText(*c.record, "CacheAbsoluteFileName").c_str());
                    // Stays 0 when the file gives no type, which ends as Unknown below.
                    double format = 0.0;
                    PropNumber(*c.record, "CacheFileType", format);
                    cache->SetCacheFileFormat(format == 1.0   ? Cache::FileFormat::MaxPointCacheV2
                                              : format == 2.0 ? Cache::FileFormat::MayaCache
                                                              : Cache::FileFormat::Unknown);
                    deformer->SetCache(cache);
                }
                MapCachePoints(geometryId, mesh, deformer);
                mesh->AddDeformer(deformer);
            }
        }
    }

    // Which of the file's control points each of the mesh's stands for, when they differ.
    void MapCachePoints(int64_t geometryId, const Mesh* mesh, VertexCacheDeformer* deformer) const
    {
        // Find cannot return null here, because the caller got geometryId from Linked with the
        // same kind.
        const Record* vertices = Find(geometryId, "Geometry")->record->Child("Vertices");
        if (!vertices)
            return;
        const std::vector<double> file = vertices->Numbers();
        const int n = mesh->GetControlPointsCount();
        const Vector4* points = mesh->GetControlPoints();
        // Positions are compared exactly after rounding to float, with no tolerance. A double 0.1
        // and a float 0.1 widened to double give the same key.
        std::map<std::tuple<float, float, float>, int> firstAt;
        // Points that are not finite are kept out because a NaN has no place in the ordering of
        // the map's keys. emplace keeps the lowest index of points at the same position, and an
        // incomplete triple at the end is ignored.
        for (size_t i = 0; i + 2 < file.size(); i += 3)
            if (std::isfinite(file[i]) && std::isfinite(file[i + 1]) && std::isfinite(file[i + 2]))
                firstAt.emplace(std::make_tuple(ToFloat(file[i]), ToFloat(file[i + 1]), ToFloat(file[i + 2])), (int)(i / 3));
        // -1 stays for a mesh point that matches none of the file's points.
        std::vector<int> map((size_t)n, -1);
        // Starts false when the counts differ: 8 mesh points need 24 numbers. Points at one
        // position also end it: if file points 0 and 1 coincide, mesh point 1 maps to 0 and the
        // map is stored.
        bool identity = (size_t)n * 3 == file.size();
        for (int v = 0; v < n; ++v)
        {
            const Vector4& p = points[v];
            const bool finite = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
            auto it = finite ? firstAt.find(std::make_tuple(ToFloat(p[0]), ToFloat(p[1]), ToFloat(p[2]))) : firstAt.end();
            if (it != firstAt.end())
                map[(size_t)v] = it->second;
            identity = identity && map[(size_t)v] == v;
        }
        if (!identity)
            deformer->SetCachePointMap(std::move(map));
    }

    // ---- Blend-shape full weights ----

    // The full weights of a file's channel go to the scene's channels of its name, on the meshes of the models
    // its blend shape's geometry belongs to, when they have as many targets.
    void SetFullWeights(int64_t id, const FileObject& o)
    {
        const Record* weights = o.record->Child("FullWeights");
        if (!weights)
            return;
        const std::vector<double> w = weights->Numbers();
        // One number that is not finite discards the whole list, so a channel is not left with
        // part of its weights.
        for (double v : w)
            if (!std::isfinite(v))
                return;
        for (const auto& [blendShapeId, unused] : Linked(parents, id, "Deformer"))
        {
            (void)unused;
            for (const auto& [geometryId, unused2] : Linked(parents, blendShapeId, "Geometry"))
            {
                (void)unused2;
                // The route is channel, blend shape, geometry, model, node, mesh; each model
                // sharing the geometry is visited, as each may have a mesh of its own.
                for (const auto& [modelId, unused3] : Linked(parents, geometryId, "Model"))
                {
                    (void)unused3;
                    Node* node = NodeOfModel(modelId);
                    Mesh* mesh = node ? node->GetMesh() : nullptr;
                    for (int b = 0; mesh && b < mesh->GetDeformerCount(DeformerType::BlendShape); ++b)
                    {
                        auto* shape = static_cast<BlendShape*>(mesh->GetDeformer(b, DeformerType::BlendShape));
                        for (int c = 0; c < shape->GetBlendShapeChannelCount(); ++c)
                        {
                            BlendShapeChannel* channel = shape->GetBlendShapeChannel(c);
                            // The counts have to agree because the copy writes w.size() values
                            // through the returned pointer. Several channels of the same name and
                            // size all receive the weights.
                            if (o.name == channel->GetName() && (size_t)channel->GetTargetShapeCount() == w.size())
                                std::copy(w.begin(), w.end(), channel->GetTargetShapeFullWeights());
                        }
                    }
                }
            }
        }
    }

    // ---- Light curves ----

    // The scene's layer for a file's layer: the first layer of the stack of the same name, added when missing.
    AnimLayer* LayerFor(int64_t layerId)
    {
        // Returns in the first round, so only the first connected stack counts; a layer connected
        // to no stack gives null and its curves are skipped.
        for (const auto& [stackId, unused] : Linked(parents, layerId, "AnimationStack"))
        {
            (void)unused;
            const FileObject& stackObject = objects.at(stackId);
            AnimStack* stack = scene->FindAnimStack(stackObject.name.c_str());
            if (!stack)
            {
                // A start or stop that the file leaves out stays 0. The new stack becomes the
                // current one only when the scene has none, so an existing choice is not replaced.
                stack = AnimStack::Create(scene, stackObject.name.c_str());
                double start = 0.0, stop = 0.0;
                PropNumber(*stackObject.record, "LocalStart", start);
                PropNumber(*stackObject.record, "LocalStop", stop);
                stack->SetLocalTimeSpan(Time(ToInteger(start)), Time(ToInteger(stop)));
                if (!scene->GetCurrentAnimationStack())
                    scene->SetCurrentAnimationStack(stack);
            }
            // The file layer's name is used only when the stack has no layer yet. Otherwise curves
            // of any layer of the file's stack go to the scene's layer 0.
            if (stack->GetLayerCount() == 0)
                stack->AddLayer(AnimLayer::Create(scene, objects.at(layerId).name.c_str()));
            return stack->GetLayer(0);
        }
        return nullptr;
    }

    // Takes the light of the first connected model whose node has one, then follows curve nodes to
    // properties and curves to channels. The property and channel names come from the connections,
    // not from the animation objects.
    void AddLightCurves(int64_t lightId)
    {
        Light* light = nullptr;
        for (const auto& [modelId, unused] : Linked(parents, lightId, "Model"))
        {
            (void)unused;
            Node* node = NodeOfModel(modelId);
            if (node && node->GetLight())
            {
                light = node->GetLight();
                break;
            }
        }
        if (!light)
            return;
        for (const auto& [curveNodeId, propertyName] : Linked(children, lightId, "AnimationCurveNode"))
        {
            Property* property = light->FindProperty(propertyName.c_str());
            // An empty name means the curve node is connected to the light itself and not to one
            // of its properties.
            if (!property || propertyName.empty())
                continue;
            // Only the first layer of the curve node is used. LayerFor may add a stack and a
            // layer, so it is called only once the property is known to exist.
            const auto layers = Linked(parents, curveNodeId, "AnimationLayer");
            AnimLayer* layer = layers.empty() ? nullptr : LayerFor(layers.front().first);
            if (!layer)
                continue;
            for (const auto& [curveId, channelName] : Linked(children, curveNodeId, "AnimationCurve"))
            {
                // Channel names may carry the prefix "d|": "d|X" becomes "X", while a name without
                // it is used unchanged.
                const std::string channel = channelName.rfind("d|", 0) == 0 ? channelName.substr(2) : channelName;
                // Tested before GetCurve, which creates what is missing, so that an unknown
                // channel does not reach it.
                if (property->GetChannelIndex(channel.c_str()) < 0)
                    continue;
                AddKeys(*objects.at(curveId).record, property->GetCurve(layer, channel.c_str(), true));
            }
        }
    }

    // Times and values are parallel lists; when their lengths differ, no key can be paired
    // reliably and none is added.
    static void AddKeys(const Record& r, AnimCurve* curve)
    {
        const Record* times = r.Child("KeyTime");
        const Record* values = r.Child("KeyValueFloat");
        if (!curve || !times || !values)
            return;
        const std::vector<double> t = times->Numbers();
        const std::vector<double> v = values->Numbers();
        if (t.size() != v.size())
            return;
        // Flags per run of keys: KeyAttrFlags[i] holds for the next KeyAttrRefCount[i] keys.
        std::vector<double> flags, runs;
        if (const Record* f = r.Child("KeyAttrFlags"))
            flags = f->Numbers();
        if (const Record* c = r.Child("KeyAttrRefCount"))
            runs = c->Numbers();
        std::vector<int64_t> keyFlags;
        keyFlags.reserve(t.size());
        // Expands the runs to one flag value per key. With flags {2, 8} and runs {2, 1} over four
        // keys the result is 2, 2, 8, 0, so the first two keys are constant and the others linear.
        for (size_t i = 0; i < runs.size() && i < flags.size() && keyFlags.size() < t.size(); ++i)
        {
            // The count is limited to the keys still open before the cast, so a huge or infinite
            // run cannot overflow size_t or the list. A negative or NaN count fails the comparison
            // and gives 0.
            const double left = (double)(t.size() - keyFlags.size());
            const size_t count = runs[i] > 0.0 ? (size_t)std::min(runs[i], left) : 0u;
            keyFlags.insert(keyFlags.end(), count, ToInteger(flags[i]));
        }
        // Keys that the runs do not cover get no flags and so become linear.
        keyFlags.resize(t.size(), 0);
        std::vector<AnimCurve::NewKey> keys;
        keys.reserve(t.size());
        for (size_t k = 0; k < t.size(); ++k)
        {
            // The negated comparison drops a key whose time would not fit the integer. `k` still
            // counts over the full lists, so the keys after a dropped one keep their own values
            // and flags.
            if (!std::isfinite(t[k]) || !(std::fabs(t[k]) < 9e18))
                continue;
            keys.push_back({Time(ToInteger(t[k])), ToFloat(v[k]),
                            (keyFlags[k] & kKeyConstant) ? AnimCurve::Interpolation::Constant
                                                         : AnimCurve::Interpolation::Linear});
        }
        curve->KeysAdd(keys);
    }

    Scene* scene;
    std::string folder;
    std::map<int64_t, FileObject> objects;
    // `parents` is keyed by the child's id and `children` by the parent's id.
    std::map<int64_t, std::vector<Link>> parents, children;
    // Filled once in Run from the scene as it stands then.
    std::map<std::string, Node*> nodesByName;
};
} // namespace

// `top` is only borrowed for the call. A std::bad_alloc passes through to the caller and leaves in
// the scene what was added before it.
void AddRecordsAssimpLeavesOut(Scene* scene, const std::vector<Record>& top, const std::string& folder)
{
    if (scene)
        RecordImport(scene, folder).Run(top);
}

// The names are those of the records whose Numbers() this import uses: poses, point positions,
// full weights and curve keys. The options are built on the first call and shared afterwards.
const RecordReadOptions& RecordsAssimpLeavesOut()
{
    static const RecordReadOptions options{
        {"Matrix", "Vertices", "FullWeights", "KeyTime", "KeyValueFloat", "KeyAttrFlags", "KeyAttrRefCount"}, 0};
    return options;
}

namespace
{
std::string LoopInText(const char* text, size_t size);
std::string TimePropertyInText(const char* text, size_t size);
} // namespace

LeftOutRecords ReadRecordsAssimpLeavesOut(const void* data, size_t size)
{
    LeftOutRecords out;
    out.fbx = IsBinaryFbx(data, size) || LooksLikeAsciiFbx(data, size);
    // Data that is neither form of FBX returns with no warning and with `fbx` false, which later
    // makes adding the records do nothing.
    if (!out.fbx)
        return out;
    const std::string notBroughtIn = "the poses, vertex caches, light curves and blend-shape weights of the file "
                                     "were not brought in: ";
    try
    {
        std::string error;
        out.read = ReadFbxRecords(data, size, out.top, error, RecordsAssimpLeavesOut(), &out.warnings);
        // A failed read becomes a warning and not an error for the caller, and the checks for what
        // stops the reader still run on a text.
        if (!out.read)
            out.warnings.push_back(notBroughtIn + error);
        // A text whose records do not read may still be one that assimp reads: its loops are looked for in
        // its words.
        out.readerStops = out.read ? FindModelLoop(out.top)
                          : IsBinaryFbx(data, size) ? ""
                                                    : LoopInText(static_cast<const char*>(data), size);
        // There is room for one reason, so a time property is looked for only when no loop was
        // found. A binary file that did not read gives none, as it has no words to search.
        if (out.readerStops.empty())
            out.readerStops = out.read                  ? FindModelTimeProperty(out.top)
                              : IsBinaryFbx(data, size) ? ""
                                                        : TimePropertyInText(static_cast<const char*>(data), size);
    }
    catch (const std::bad_alloc&)
    {
        // The partial tree is released before the warning is built, which needs memory itself;
        // `read` set to false keeps the rest from being imported.
        out.top.clear();
        out.read = false;
        out.warnings.push_back(notBroughtIn + "they do not fit in memory");
    }
    return out;
}

namespace
{
// A model of `models` that is its own ancestor through `parents` (child to parents), in words; "" for none.
std::string LoopIn(std::map<int64_t, std::string>& models, std::map<int64_t, std::vector<int64_t>>& parents)
{
    // Depth-first over parent links, without recursion: 1 on the current path, 2 done.
    std::map<int64_t, int> state;
    for (const auto& [start, unused] : models)
    {
        (void)unused;
        if (state[start])
            continue;
        // Each step holds a model and the index of its next parent to try, which takes the place
        // of a recursive call's state, so a long chain of parents cannot exhaust the call stack.
        std::vector<std::pair<int64_t, size_t>> path{{start, 0}};
        state[start] = 1;
        while (!path.empty())
        {
            const int64_t id = path.back().first;
            const std::vector<int64_t>& up = parents[id];
            // Once every parent has been tried the model is done for good, so later starts do not
            // walk the same ancestors again.
            if (path.back().second == up.size())
            {
                state[id] = 2;
                path.pop_back();
                continue;
            }
            // The index advances before the push, because emplace_back may move the path's
            // elements and because the model must go on with its next parent when it is reached
            // again.
            const int64_t parent = up[path.back().second++];
            // A parent still on the current path closes a loop: with 1 under 2, 2 under 3 and 3
            // under 1, the walk 1, 2, 3 meets 1 again. A model that is its own parent is found the
            // same way.
            if (state[parent] == 1)
                return "the model \"" + models[parent] + "\" is its own ancestor";
            if (state[parent] == 0)
            {
                state[parent] = 1;
                path.emplace_back(parent, 0);
            }
        }
    }
    return "";
}

// The text after `at` as an integer, after blanks; false when there is none.
bool IntegerAt(const char* text, size_t size, size_t& at, int64_t& value)
{
    while (at < size && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    const char* first = text + at;
    if (at < size && text[at] == '+')
        ++first;
    // from_chars accepts neither blanks nor a plus sign, hence the steps above. It stops at the
    // first character that is no digit, so "12," gives 12 and leaves `at` on the comma. A number
    // too large for the type also returns false.
    const auto r = std::from_chars(first, text + size, value);
    if (r.ec != std::errc())
        return false;
    at = (size_t)(r.ptr - text);
    return true;
}

// Skips blanks, then `c`; false when something else stands there.
bool Expect(const char* text, size_t size, size_t& at, char c)
{
    // A line end is no blank here, so a connection has to stand on one line up to its second id.
    while (at < size && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if (at >= size || text[at] != c)
        return false;
    ++at;
    return true;
}

// The models and model-to-model connections of an ASCII text, found by their words alone ("Model: <id>," and
// "C: "<type>",<id>,<id>" of any type but "OP"), where the text as a whole does not read.
std::string LoopInText(const char* text, size_t size)
{
    std::map<int64_t, std::string> models;
    std::vector<std::pair<int64_t, int64_t>> links;
    const std::string_view view(text, size);
    for (size_t at = view.find("Model:"); at != std::string_view::npos; at = view.find("Model:", at + 1))
    {
        size_t p = at + 6;
        int64_t id;
        // The character before must not be a letter or digit, so "SubModel:" does not count. Names
        // are not parsed; the id in words takes their place in the message.
        if ((at == 0 || !std::isalnum((unsigned char)text[at - 1])) && IntegerAt(text, size, p, id))
            models.emplace(id, std::to_string(id));
    }
    for (size_t at = view.find("C:"); at != std::string_view::npos; at = view.find("C:", at + 1))
    {
        size_t p = at + 2;
        int64_t child, parent;
        if (!((at == 0 || !std::isalnum((unsigned char)text[at - 1])) && Expect(text, size, p, '"')))
            continue;
        const size_t close = view.find('"', p);
        // A quote that is never closed or a property connection is skipped, and the search goes on
        // after this "C:".
        if (close == std::string_view::npos || view.substr(p, close - p) == "OP")
            continue;
        p = close + 1;
        if (Expect(text, size, p, ',') && IntegerAt(text, size, p, child) && Expect(text, size, p, ',') &&
            IntegerAt(text, size, p, parent))
            links.emplace_back(child, parent);
    }
    std::map<int64_t, std::vector<int64_t>> parents;
    // Filtered only after both scans, so the order of models and connections in the text does not
    // matter.
    for (const auto& [child, parent] : links)
        if (models.count(child) && models.count(parent))
            parents[child].push_back(parent);
    return LoopIn(models, parents);
}
// A model of an ASCII text, found by its words alone, whose block holds a property of the time type ("KTime"),
// where the text as a whole does not read.
std::string TimePropertyInText(const char* text, size_t size)
{
    const std::string_view view(text, size);
    for (size_t at = view.find("Model:"); at != std::string_view::npos; at = view.find("Model:", at + 1))
    {
        if (at > 0 && std::isalnum((unsigned char)text[at - 1]))
            continue;
        size_t p = view.find('{', at);
        const size_t line = view.find('\n', at);
        // The opening brace must be on the same line as "Model:"; otherwise it would belong to
        // some later block.
        if (p == std::string_view::npos || (line != std::string_view::npos && p > line))
            continue;
        // The block up to its closing brace; braces in strings do not count.
        int depth = 0;
        bool quoted = false;
        const size_t start = p;
        // Counts braces outside strings: in { "}" { } } the depth goes 1, 2, 1, 0 and the loop
        // ends at the last brace. A block that is never closed runs to the end of the text.
        for (; p < size; ++p)
        {
            if (text[p] == '"')
                quoted = !quoted;
            else if (!quoted && text[p] == '{')
                ++depth;
            else if (!quoted && text[p] == '}' && --depth == 0)
                break;
        }
        // The quotes are part of the search, so only the whole string "KTime" matches and not a
        // longer word containing it. Nested blocks are searched too.
        if (view.substr(start, p - start).find("\"KTime\"") != std::string_view::npos)
            return "a model has a property of the time type, on which the reader stops";
    }
    return "";
}
} // namespace

// Collects the models in a first pass and the connections in a second, so "Connections" may
// precede "Objects". Only links with a model at both ends are kept, since other objects play no
// part in the ancestry.
std::string FindModelLoop(const std::vector<Record>& top)
{
    std::map<int64_t, std::string> models;
    std::map<int64_t, std::vector<int64_t>> parents;
    for (const Record& r : top)
        if (r.name == "Objects")
            for (const Record& o : r.children)
                if (o.name == "Model" && !o.values.empty() && o.values[0].type == RecordValue::Type::Integer)
                    models[o.values[0].integer] = o.values.size() > 1 ? ObjectName(o.values[1].text) : "";
    for (const Record& r : top)
        if (r.name == "Connections")
            for (const Record& c : r.children)
                if (c.name == "C" && c.values.size() >= 3 && c.values[0].text != "OP" &&
                    c.values[1].type == RecordValue::Type::Integer && c.values[2].type == RecordValue::Type::Integer &&
                    models.count(c.values[1].integer) && models.count(c.values[2].integer))
                    parents[c.values[1].integer].push_back(c.values[2].integer);
    return LoopIn(models, parents);
}

std::string FindModelTimeProperty(const std::vector<Record>& top)
{
    for (const Record& r : top)
        if (r.name == "Objects")
            for (const Record& o : r.children)
            {
                const Record* list = o.name == "Model" ? o.Child("Properties70") : nullptr;
                for (size_t i = 0; list && i < list->children.size(); ++i)
                {
                    // The second value of a "P" record is the type, which is what is compared; the
                    // first one, the property's name, goes into the message.
                    const Record& p = list->children[i];
                    if (p.name == "P" && p.values.size() > 1 && p.values[1].text == "KTime")
                        return "the model \"" + (o.values.size() > 1 ? ObjectName(o.values[1].text) : std::string()) +
                               "\" has a property of the time type (\"" + p.values[0].text +
                               "\"), on which the reader stops";
                }
            }
    return "";
}

void AddRecordsAssimpLeavesOut(Scene* scene, const LeftOutRecords& records, const std::string& folder)
{
    if (!scene || !records.fbx)
        return;
    // Warnings go to the scene before the test of `read`, so that a file whose records did not
    // read still reports why.
    for (const std::string& w : records.warnings)
        scene->AddImportWarning(w);
    if (!records.read)
        return;
    try
    {
        AddRecordsAssimpLeavesOut(scene, records.top, folder);
    }
    catch (const std::bad_alloc&)
    {
        // What was added before memory ran out stays in the scene, hence "not whole".
        scene->AddImportWarning("the poses, vertex caches, light curves and blend-shape weights of the file were not "
                                "brought in whole: they do not fit in memory");
    }
}

// The temporary records live until the call ends, which the import needs as it keeps pointers into
// them. Their `readerStops` is not passed on here.
void AddRecordsAssimpLeavesOut(Scene* scene, const void* data, size_t size, const std::string& folder)
{
    if (scene)
        AddRecordsAssimpLeavesOut(scene, ReadRecordsAssimpLeavesOut(data, size), folder);
}
} // namespace orvel::fbx
