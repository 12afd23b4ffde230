/*
 * Loads effects described in JSON, builds their GLSL passes into OpenGL programs and binds their
 * resources for drawing. Load expands includes, adds defines, and takes the program from memory,
 * from a stored binary or from the compiler; introspection then lists the program's samplers,
 * images and blocks. Passes may share one linked program, so a pass keeps its own uniform block
 * bindings and restores them when applied. Setters only record serial numbers by variable, while
 * Commit turns those records into GL bindings for the applied pass. Load must come first, then
 * Apply, then the binding step through Reapply or Commit.
 */
#include "platform/opengl/effect.h"
#include "platform/opengl/compileroutput.h"
#include "platform/opengl/glformats.h"
#include "platform/base/fileloader.h"
#include "platform/base/runtimeerror.h"
#include "platform/opengl/buffers.h"
#include "platform/opengl/renderplatform.h"
#include "platform/opengl/texture.h"
#include <nlohmann/json.hpp>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

namespace orvel::opengl
{
using namespace crossplatform;
using json = nlohmann::json;

namespace
{
// Process-wide switch read by ReportBuiltLog. It affects only the logs of stages and programs that
// built; logs of failed builds go through ReportLog, which does not look at it.
bool compilerOutputPiped = false;

// The info log of a stage or program that built, printed when the compiler output is piped.
void ReportBuiltLog(const std::string& log, const std::string& what)
{
    // Drivers may return a log of blanks or line ends after a clean build; such a log would print
    // a heading with nothing under it, so it is dropped here.
    if (!compilerOutputPiped || log.find_first_not_of(" \t\r\n") == std::string::npos)
        return;
    ORVEL_INFO(what << ":\n" << log);
}

// The info log of a shader or program object (GL_INFO_LOG_LENGTH, then the text without its terminator).
std::string InfoLog(GLuint object, bool program)
{
    GLint logLength = 0;
    if (program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &logLength);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &logLength);
    // The buffer holds at least one character, so the call below has room for a terminator even
    // when the reported length is 0.
    std::string log(logLength > 0 ? (size_t)logLength : 1, '\0');
    if (program)
        glGetProgramInfoLog(object, (GLsizei)log.size(), nullptr, log.data());
    else
        glGetShaderInfoLog(object, (GLsizei)log.size(), nullptr, log.data());
    // The reported length counts the terminator. A log "abc" reports 4, fills four characters, and
    // is cut back to 3 here so that later concatenation carries no embedded zero.
    log.resize(std::strlen(log.c_str()));
    return log;
}

// Decides which uniforms Introspect gives a texture unit. A sampler type absent from this list
// gets no slot, so Commit would not bind a texture for it; extend the list when shaders start to
// use a new sampler type.
bool IsSamplerType(GLenum t)
{
    switch (t)
    {
    case GL_SAMPLER_1D:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_3D:
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_2D_SHADOW:
    case GL_SAMPLER_2D_ARRAY:
    case GL_SAMPLER_2D_ARRAY_SHADOW:
    case GL_SAMPLER_CUBE_SHADOW:
    case GL_SAMPLER_CUBE_MAP_ARRAY:
    case GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW:
    case GL_SAMPLER_2D_MULTISAMPLE:
    case GL_SAMPLER_2D_MULTISAMPLE_ARRAY:
    case GL_SAMPLER_BUFFER:
    case GL_INT_SAMPLER_2D:
    case GL_INT_SAMPLER_3D:
    case GL_INT_SAMPLER_CUBE:
    case GL_INT_SAMPLER_2D_ARRAY:
    case GL_INT_SAMPLER_CUBE_MAP_ARRAY:
    case GL_INT_SAMPLER_2D_MULTISAMPLE:
    case GL_UNSIGNED_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_3D:
    case GL_UNSIGNED_INT_SAMPLER_CUBE:
    case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE:
        return true;
    default:
        return false;
    }
}

// Counterpart of IsSamplerType for image variables, which are numbered from a separate set of
// units. A type absent here gets no image slot and is left out of Commit.
bool IsImageType(GLenum t)
{
    switch (t)
    {
    case GL_IMAGE_2D:
    case GL_IMAGE_3D:
    case GL_IMAGE_CUBE:
    case GL_IMAGE_2D_ARRAY:
    case GL_IMAGE_CUBE_MAP_ARRAY:
    case GL_IMAGE_BUFFER:
    case GL_INT_IMAGE_2D:
    case GL_INT_IMAGE_3D:
    case GL_INT_IMAGE_CUBE:
    case GL_INT_IMAGE_2D_ARRAY:
    case GL_INT_IMAGE_CUBE_MAP_ARRAY:
    case GL_UNSIGNED_INT_IMAGE_2D:
    case GL_UNSIGNED_INT_IMAGE_3D:
    case GL_UNSIGNED_INT_IMAGE_CUBE:
    case GL_UNSIGNED_INT_IMAGE_2D_ARRAY:
    case GL_UNSIGNED_INT_IMAGE_CUBE_MAP_ARRAY:
        return true;
    default:
        return false;
    }
}

// Commit uses this to drop a layer index on 3D textures, where an image3D variable needs the whole
// volume of a mip.
bool IsVolumeImageType(GLenum t)
{
    return t == GL_IMAGE_3D || t == GL_INT_IMAGE_3D || t == GL_UNSIGNED_INT_IMAGE_3D;
}

// For the image variables that address layers (2D arrays, cubes, cube arrays): the sampler type whose texture
// view has the same shape, and that view's texture target; 0 for other image types.
GLenum SamplerTypeForLayeredImage(GLenum t)
{
    switch (t)
    {
    case GL_IMAGE_2D_ARRAY:
    case GL_INT_IMAGE_2D_ARRAY:
    case GL_UNSIGNED_INT_IMAGE_2D_ARRAY:
        return GL_SAMPLER_2D_ARRAY;
    case GL_IMAGE_CUBE:
    case GL_INT_IMAGE_CUBE:
    case GL_UNSIGNED_INT_IMAGE_CUBE:
        return GL_SAMPLER_CUBE;
    case GL_IMAGE_CUBE_MAP_ARRAY:
    case GL_INT_IMAGE_CUBE_MAP_ARRAY:
    case GL_UNSIGNED_INT_IMAGE_CUBE_MAP_ARRAY:
        return GL_SAMPLER_CUBE_MAP_ARRAY;
    default:
        return 0;
    }
}

// Goes through SamplerTypeForLayeredImage so the two mappings cannot disagree: GL_INT_IMAGE_CUBE
// gives GL_SAMPLER_CUBE and from there GL_TEXTURE_CUBE_MAP. Commit compares the result with a
// texture's real target to see whether a view is needed.
GLenum TextureTargetForLayeredImage(GLenum t)
{
    switch (SamplerTypeForLayeredImage(t))
    {
    case GL_SAMPLER_2D_ARRAY:
        return GL_TEXTURE_2D_ARRAY;
    case GL_SAMPLER_CUBE:
        return GL_TEXTURE_CUBE_MAP;
    case GL_SAMPLER_CUBE_MAP_ARRAY:
        return GL_TEXTURE_CUBE_MAP_ARRAY;
    default:
        return 0;
    }
}

// Reads the name of an active uniform or block in two steps, first its length with terminator,
// then the text.
std::string ResourceName(GLuint program, GLenum iface, GLuint index)
{
    GLint length = 0;
    GLenum prop = GL_NAME_LENGTH;
    glGetProgramResourceiv(program, iface, index, 1, &prop, 1, nullptr, &length);
    std::string name(length > 0 ? (size_t)length : 1, '\0');
    glGetProgramResourceName(program, iface, index, (GLsizei)name.size(), nullptr, name.data());
    name.resize(std::strlen(name.c_str()));
    // GL reports an array under its first element, so "shadowMaps[0]" becomes "shadowMaps", the
    // name callers use. A name of three characters or fewer is left alone.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0)
        name.resize(name.size() - 3);
    return name;
}

// Feeds one string into a running hash and returns the new state, so calls are chained by passing
// the previous result as h. The order of the calls therefore matters.
uint64_t Fnv1a(uint64_t h, const std::string& s)
{
    for (unsigned char c : s)
    {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Closes the string with a byte that valid UTF-8 text does not contain. Without it the pairs
    // "ab", "c" and "a", "bc" would give the same hash.
    h ^= 0xff;
    h *= 1099511628211ull;
    return h;
}

// One stage of a pass on its way from file to compiler. The source text is both hashed for the
// program key and compiled; files and lines serve only to place compiler messages.
struct StageSource
{
    GLenum stage;
    std::string file;                // the stage's own file, as found
    std::string source;              // after preprocessing
    std::vector<std::string> files;  // every file read: 0 is the stage's file
    // For each line of `source` (index 0 is line 1): the file index (-1 for lines the platform wrote) and
    // the line in that file. Compilers report lines of the whole source; this maps them back.
    std::vector<std::pair<int, int>> lines;
};

// Used in messages and also hashed into the program key, so changing one of these words changes
// the key and with it the name of the stored binary.
const char* StageName(GLenum s)
{
    switch (s)
    {
    case GL_VERTEX_SHADER:
        return "vertex";
    case GL_FRAGMENT_SHADER:
        return "fragment";
    case GL_GEOMETRY_SHADER:
        return "geometry";
    case GL_COMPUTE_SHADER:
        return "compute";
    default:
        return "shader";
    }
}

// Keeps the trailing slash so a file name can be appended directly: "shaders/post/blur.frag" gives
// "shaders/post/". A bare "blur.frag" gives an empty string, which makes Preprocessor::Find go
// straight to the search paths.
std::string Directory(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Flattens a GLSL file and its includes into one text. It works line by line and evaluates no
// conditions, so an include inside an inactive #if block is still expanded and must still be
// found; the #if lines themselves pass through to the GLSL compiler.
class Preprocessor
{
public:
    Preprocessor(const crossplatform::RenderPlatform& p) : platform(p) {}

    // Finds a file next to `fromDir` first, then on the shader search paths.
    std::string Find(const std::string& name, const std::string& fromDir) const
    {
        if (!fromDir.empty())
        {
            std::string local = fromDir + name;
            if (base::FileLoader::GetFileLoader()->FileExists(local.c_str()))
                return local;
        }
        return platform.FindShaderFile(name);
    }

    // Appends the expanded file to out and recurses at include lines. The rule to keep is one
    // entry in lines for each newline added to out, since ReportLog indexes lines by the
    // compiler's line number. On false the outputs are left partly filled and the caller must
    // discard them.
    bool Expand(const std::string& path, std::vector<std::string>& files, std::string& out,
                std::vector<std::pair<int, int>>& lines, int depth)
    {
        if (depth > 32)
        {
            ORVEL_WARN("GLSL includes nest deeper than 32 levels at " << path);
            return false;
        }
        std::string text;
        if (!base::FileLoader::GetFileLoader()->LoadText(path, text))
        {
            ORVEL_WARN("GLSL file cannot be read: " << path);
            return false;
        }
        std::error_code ec;
        std::string canonical = std::filesystem::weakly_canonical(path, ec).string();
        if (ec)
            canonical = path;
        // The index is taken before the push, so it points at this file's own entry in files and
        // stays right while nested calls append more.
        int id = (int)files.size();
        files.push_back(path);
        std::istringstream in(text);
        std::string line;
        int lineNumber = 0;
        static const std::regex includeRe(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"].*$)");
        static const std::regex onceRe(R"(^\s*#\s*pragma\s+once\b.*$)");
        static const std::regex versionRe(R"(^\s*#\s*version\b.*$)");
        while (std::getline(in, line))
        {
            lineNumber++;
            // getline strips only the newline, so files with Windows line ends would otherwise
            // pass a stray carriage return on to the compiler.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::smatch m;
            if (std::regex_match(line, onceRe))
            {
                once.insert(canonical);
                out += "\n";
                lines.emplace_back(id, lineNumber);
            }
            else if (std::regex_match(line, versionRe))
            {
                // A blank line replaces the directive so the numbering still holds. GLSL wants
                // #version before other code, and Load already puts one at the top of the header.
                out += "\n"; // the platform writes the version line
                lines.emplace_back(id, lineNumber);
            }
            else if (std::regex_match(line, m, includeRe))
            {
                // Looks next to the file that contains the directive, not next to the stage's
                // file, so nested includes may use names relative to their own folder.
                std::string found = Find(m[1].str(), Directory(path));
                if (found.empty())
                {
                    base::WriteWarning(path.c_str(), lineNumber, "GLSL include not found: " + m[1].str());
                    return false;
                }
                std::string c = std::filesystem::weakly_canonical(found, ec).string();
                if (ec)
                    c = found;
                // An already included file leaves one blank line, recorded as this include line,
                // so source text and line table grow together.
                if (once.count(c))
                {
                    out += "\n";
                    lines.emplace_back(id, lineNumber);
                    continue;
                }
                // The directive itself adds no line; the included text stands in its place with
                // its own file index. Afterwards this call goes on with its own id and lineNumber,
                // which the nested call does not touch.
                if (!Expand(found, files, out, lines, depth + 1))
                    return false;
            }
            else
            {
                out += line;
                out += "\n";
                lines.emplace_back(id, lineNumber);
            }
        }
        return true;
    }

private:
    const crossplatform::RenderPlatform& platform;
    std::set<std::string> once;
};

// Prints a compile log line by line as warnings at the GLSL file and line each message names.
void ReportLog(const std::string& log, const StageSource& s, const std::string& what)
{
    // Two message shapes are understood: "0:12(5): error: text" and "ERROR: 0:12: text". In both
    // the second number is the line in the whole source, here 12.
    static const std::regex mesaRe(R"(^\s*(\d+):(\d+)\((\d+)\):\s*(.*)$)");
    static const std::regex otherRe(R"(^\s*(?:ERROR|WARNING):\s*(\d+):(\d+):\s*(.*)$)");
    std::istringstream in(log);
    std::string line;
    bool any = false;
    while (std::getline(in, line))
    {
        if (line.empty())
            continue;
        std::smatch m;
        int file = -1, lineNumber = 0;
        std::string message;
        if (std::regex_match(line, m, mesaRe))
        {
            lineNumber = std::stoi(m[2].str());
            message = m[4].str();
        }
        else if (std::regex_match(line, m, otherRe))
        {
            lineNumber = std::stoi(m[2].str());
            message = m[3].str();
        }
        if (lineNumber >= 1 && lineNumber <= (int)s.lines.size())
        {
            file = s.lines[lineNumber - 1].first;
            lineNumber = s.lines[lineNumber - 1].second;
        }
        if (file >= 0 && file < (int)s.files.size())
            base::WriteWarning(s.files[file].c_str(), lineNumber, what + ": " + message);
        else
            base::WriteWarning(s.file.c_str(), 0, what + ": " + line);
        any = true;
    }
    // A driver may fail without writing a log; this still leaves one warning that names the stage
    // or program.
    if (!any)
        base::WriteWarning(s.file.c_str(), 0, what + " failed without a message");
}

// Like the other parsers below, throws on an unknown word. Load catches the exception and adds the
// technique and pass it was working on to the warning.
BlendOption ParseBlendOption(const std::string& s)
{
    static const std::map<std::string, BlendOption> m = {
        {"zero", BLEND_ZERO},
        {"one", BLEND_ONE},
        {"src_color", BLEND_SRC_COLOR},
        {"src_alpha", BLEND_SRC_ALPHA},
        {"inv_src_alpha", BLEND_INV_SRC_ALPHA},
        {"inv_src_color", BLEND_INV_SRC_COLOR},
        {"dest_alpha", BLEND_DEST_ALPHA},
        {"inv_dest_alpha", BLEND_INV_DEST_ALPHA},
        {"dest_color", BLEND_DEST_COLOR},
        {"inv_dest_color", BLEND_INV_DEST_COLOR},
        {"src_alpha_sat", BLEND_SRC_ALPHA_SAT},
    };
    auto it = m.find(s);
    if (it == m.end())
        throw std::runtime_error("unknown blend factor \"" + s + "\"");
    return it->second;
}

BlendOperation ParseBlendOperation(const std::string& s)
{
    static const std::map<std::string, BlendOperation> m = {
        {"none", BLEND_OP_NONE}, {"add", BLEND_OP_ADD}, {"subtract", BLEND_OP_SUBTRACT},
        {"reverse_subtract", BLEND_OP_REVERSE_SUBTRACT}, {"min", BLEND_OP_MIN}, {"max", BLEND_OP_MAX}};
    auto it = m.find(s);
    if (it == m.end())
        throw std::runtime_error("unknown blend operation \"" + s + "\"");
    return it->second;
}

DepthComparison ParseComparison(const std::string& s)
{
    static const std::map<std::string, DepthComparison> m = {
        {"always", DEPTH_ALWAYS},  {"never", DEPTH_NEVER},         {"less", DEPTH_LESS},
        {"equal", DEPTH_EQUAL},    {"less_equal", DEPTH_LESS_EQUAL}, {"greater", DEPTH_GREATER},
        {"not_equal", DEPTH_NOT_EQUAL}, {"greater_equal", DEPTH_GREATER_EQUAL}};
    auto it = m.find(s);
    if (it == m.end())
        throw std::runtime_error("unknown depth comparison \"" + s + "\"");
    return it->second;
}

// Accepts a preset name or an object of separate factors, and fills only render target 0. The
// presets are filled by position, so the order of fields in RTBlendDesc must match these lists.
RenderStateDesc ParseBlend(const json& j)
{
    RenderStateDesc d;
    d.type = BLEND;
    RTBlendDesc& rt = d.blend.RenderTarget[0];
    if (j.is_string())
    {
        std::string s = j.get<std::string>();
        if (s == "opaque")
            rt = RTBlendDesc{};
        else if (s == "alpha")
            rt = RTBlendDesc{BLEND_OP_ADD, BLEND_OP_ADD, BLEND_SRC_ALPHA, BLEND_INV_SRC_ALPHA, BLEND_ONE,
                             BLEND_INV_SRC_ALPHA, 15};
        else if (s == "premultiplied")
            rt = RTBlendDesc{BLEND_OP_ADD, BLEND_OP_ADD, BLEND_ONE, BLEND_INV_SRC_ALPHA, BLEND_ONE, BLEND_INV_SRC_ALPHA,
                             15};
        else if (s == "additive")
            rt = RTBlendDesc{BLEND_OP_ADD, BLEND_OP_ADD, BLEND_ONE, BLEND_ONE, BLEND_ONE, BLEND_ONE, 15};
        else
            throw std::runtime_error("unknown blend \"" + s + "\"");
    }
    else
    {
        // Missing keys mean add, one and zero, which writes the source unchanged. The alpha
        // settings fall back to the colour settings before the defaults: with only "src":
        // "src_alpha", both SrcBlend and SrcBlendAlpha become BLEND_SRC_ALPHA while both
        // destination factors stay zero.
        rt.blendOperation = ParseBlendOperation(j.value("op", std::string("add")));
        rt.blendOperationAlpha = ParseBlendOperation(j.value("op_alpha", j.value("op", std::string("add"))));
        rt.SrcBlend = ParseBlendOption(j.value("src", std::string("one")));
        rt.DestBlend = ParseBlendOption(j.value("dest", std::string("zero")));
        rt.SrcBlendAlpha = ParseBlendOption(j.value("src_alpha", j.value("src", std::string("one"))));
        rt.DestBlendAlpha = ParseBlendOption(j.value("dest_alpha", j.value("dest", std::string("zero"))));
        rt.RenderTargetWriteMask = (uint8_t)j.value("write_mask", 15);
    }
    return d;
}

// A string is either "off" or a comparison; "greater" turns on both test and write with
// DEPTH_GREATER. An object sets the parts one by one, so {"write": false} still tests with
// less_equal but leaves the depth buffer unchanged.
RenderStateDesc ParseDepth(const json& j)
{
    RenderStateDesc d;
    d.type = DEPTH;
    d.depth = DepthStencilDesc{};
    if (j.is_string())
    {
        std::string s = j.get<std::string>();
        if (s == "off")
            d.depth = DepthStencilDesc{false, false, DEPTH_ALWAYS};
        else
            d.depth = DepthStencilDesc{true, true, ParseComparison(s)};
    }
    else
    {
        d.depth.test = j.value("test", true);
        d.depth.write = j.value("write", true);
        d.depth.comparison = ParseComparison(j.value("comparison", std::string("less_equal")));
    }
    return d;
}

// Unlike blend and depth there is no string form: value() throws on anything but an object. An
// unknown cull word throws too, while front_face treats words other than "cw" as counterclockwise.
RenderStateDesc ParseRasterizer(const json& j)
{
    RenderStateDesc d;
    d.type = RASTERIZER;
    d.rasterizer = RasterizerDesc{};
    std::string cull = j.value("cull", std::string("none"));
    d.rasterizer.cullFaceMode = cull == "front" ? CULL_FACE_FRONT
                                : cull == "back" ? CULL_FACE_BACK
                                : cull == "none" ? CULL_FACE_NONE
                                                 : throw std::runtime_error("unknown cull mode \"" + cull + "\"");
    std::string front = j.value("front_face", std::string("ccw"));
    d.rasterizer.frontFace = front == "cw" ? FRONTFACE_CLOCKWISE : FRONTFACE_COUNTERCLOCKWISE;
    d.rasterizer.viewportScissor = j.value("scissor", false);
    return d;
}

SamplerStateDesc::Wrapping ParseWrapping(const std::string& s)
{
    if (s == "wrap")
        return SamplerStateDesc::WRAP;
    if (s == "clamp")
        return SamplerStateDesc::CLAMP;
    if (s == "mirror")
        return SamplerStateDesc::MIRROR;
    throw std::runtime_error("unknown addressing \"" + s + "\"");
}

// Turns the JSON object into macro names and texts. Strings are taken without their quotes and
// other values as JSON writes them, so "SAMPLES": 4 later becomes "#define SAMPLES 4". Null, which
// Load passes when the key is missing, gives an empty map.
std::map<std::string, std::string> ParseDefines(const json& j)
{
    std::map<std::string, std::string> d;
    if (j.is_null())
        return d;
    for (auto it = j.begin(); it != j.end(); ++it)
    {
        if (it.value().is_string())
            d[it.key()] = it.value().get<std::string>();
        else
            d[it.key()] = it.value().dump();
    }
    return d;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
LinkedProgram::LinkedProgram(RenderPlatform* platform, GLuint p, bool c) : DeviceObject(platform), program(p), compute(c)
{
}

// Runs when the last holder lets go, which may be a pass or the platform's store of programs. The
// handle is deleted only while GL can still be used.
LinkedProgram::~LinkedProgram()
{
    ReleaseGL(CanUseGL());
}

// The handle is cleared even when GL is gone, so a later call, including the one from the
// destructor, does nothing and cannot delete a handle that GL has since reused.
void LinkedProgram::ReleaseGL(bool glAvailable)
{
    if (program && glAvailable)
        glDeleteProgram(program);
    program = 0;
}

// Lists what the linked program uses and hands out its units. It must run once after linking and
// before an EffectPass copies the lists; the clears at the top let it start from nothing when run
// again.
void LinkedProgram::Introspect()
{
    samplers.clear();
    images.clear();
    storageBlocks.clear();
    uniformBlocks.clear();
    GLint count = 0;
    glGetProgramInterfaceiv(program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &count);
    // Textures and images have separate unit ranges in GL, hence two counters. Active uniforms
    // sampler A, image B, sampler C get texture unit 0, image unit 0 and texture unit 1.
    GLint textureUnit = 0, imageUnit = 0;
    for (GLint i = 0; i < count; ++i)
    {
        const GLenum props[3] = {GL_TYPE, GL_BLOCK_INDEX, GL_LOCATION};
        GLint values[3] = {};
        glGetProgramResourceiv(program, GL_UNIFORM, (GLuint)i, 3, props, 3, nullptr, values);
        // Members of uniform blocks have a block index other than -1 and get their data from
        // buffers; uniforms without a location cannot be set by glProgramUniform. Neither kind
        // needs a slot.
        if (values[1] != -1 || values[2] < 0)
            continue;
        GLenum type = (GLenum)values[0];
        if (IsSamplerType(type))
        {
            samplers.push_back(SamplerSlot{ResourceName(program, GL_UNIFORM, (GLuint)i), type, textureUnit});
            // Sets the unit on the program object itself, so the program need not be current. The
            // unit equals the position in samplers, which Commit relies on to bind whole runs of
            // units in one call.
            glProgramUniform1i(program, values[2], textureUnit++);
        }
        else if (IsImageType(type))
        {
            images.push_back(ImageSlot{ResourceName(program, GL_UNIFORM, (GLuint)i), type, imageUnit});
            glProgramUniform1i(program, values[2], imageUnit++);
        }
    }
    glGetProgramInterfaceiv(program, GL_UNIFORM_BLOCK, GL_ACTIVE_RESOURCES, &count);
    for (GLint i = 0; i < count; ++i)
    {
        GLenum prop = GL_BUFFER_BINDING;
        GLint binding = 0;
        glGetProgramResourceiv(program, GL_UNIFORM_BLOCK, (GLuint)i, 1, &prop, 1, nullptr, &binding);
        uniformBlocks.push_back(BlockSlot{ResourceName(program, GL_UNIFORM_BLOCK, (GLuint)i), (GLuint)i, binding});
    }
    // Keeps the bindings as linked, while uniformBlocks follows later changes. New passes start
    // from this copy, so a binding set by another effect sharing the program does not reach them.
    declaredUniformBlocks = uniformBlocks;
    glGetProgramInterfaceiv(program, GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES, &count);
    for (GLint i = 0; i < count; ++i)
    {
        // Storage blocks use their resource index as binding point, which replaces a binding
        // written in the GLSL source. Commit binds buffers to the same numbers.
        storageBlocks.push_back(BlockSlot{ResourceName(program, GL_SHADER_STORAGE_BLOCK, (GLuint)i), (GLuint)i, i});
        glShaderStorageBlockBinding(program, (GLuint)i, (GLuint)i);
    }
}

// Changes the program and its record together. The record must match GL, because
// EffectPass::BindUniformBlocks compares against it to skip calls; setting a binding elsewhere
// would make that comparison wrong.
void LinkedProgram::BindUniformBlock(GLuint index, GLint binding)
{
    for (BlockSlot& b : uniformBlocks)
        if (b.index == index && b.binding != binding)
        {
            if (program)
                glUniformBlockBinding(program, index, (GLuint)binding);
            b.binding = binding;
        }
}

// Copies the slot lists from a program that must be non-null and already introspected. The copies
// let the pass hold its own uniform block bindings even when the program is shared.
EffectPass::EffectPass(const char* n, std::shared_ptr<LinkedProgram> program)
    : crossplatform::EffectPass(n), linked(std::move(program))
{
    samplers = linked->samplers;
    images = linked->images;
    storageBlocks = linked->storageBlocks;
    uniformBlocks = linked->declaredUniformBlocks;
}

// Puts this pass's wanted bindings on the shared program. Both lists come from the same
// introspection, so position i means the same block in each. If pass A wants block 0 at 3 and pass
// B at 5, applying them in turn rebinds the block, while applying A twice makes no GL call the
// second time.
void EffectPass::BindUniformBlocks()
{
    for (size_t i = 0; i < uniformBlocks.size() && i < linked->uniformBlocks.size(); ++i)
        if (linked->uniformBlocks[i].binding != uniformBlocks[i].binding)
            linked->BindUniformBlock(uniformBlocks[i].index, uniformBlocks[i].binding);
}

// ---------------------------------------------------------------------------------------------------------
Effect::Effect(RenderPlatform* platform, const char* n) : DeviceObject(platform)
{
    name = n ? n : "";
    AddGroup("");
}

// The platform holds plain pointers to effects, so it must drop this one before the memory goes.
// If the effect is still applied, its program is unbound and the applied pass cleared as well.
Effect::~Effect()
{
    if (glPlatform)
    {
        glPlatform->ForgetEffect(this);
        if (glPlatform->GetAppliedEffect() == this)
        {
            if (CanUseGL())
                glUseProgram(0);
            glPlatform->SetAppliedPass(nullptr, nullptr);
        }
    }
}

// Calls f on the passes of all groups. The cast relies on techniques here holding only the OpenGL
// EffectPass, which is the kind Load adds.
template <class F> void Effect::ForEachPass(F f)
{
    for (EffectTechniqueGroup* g : groups)
        for (int t = 0; t < g->GetTechniqueCount(); ++t)
        {
            EffectTechnique* tech = g->GetTechniqueByIndex(t);
            for (int p = 0; p < tech->GetPassCount(); ++p)
                f(static_cast<EffectPass*>(tech->GetPass(p)));
        }
}

// Registers a pass's resources by name for the whole effect. If one name is used for different
// kinds of resource, the type recorded last is the one GetShaderResource reports.
void Effect::RecordVariables(EffectPass* pass)
{
    // Gives a name one slot for the whole effect and grows the three tables together. If the first
    // pass samples a and b and the second b and c, the slots are 0, 1 and then 1, 2, with three
    // texture bindings in all. Images draw from the same slots, so a texture set once serves both
    // uses of a name.
    auto slotOf = [&](const std::string& n) {
        auto it = textureSlots.find(n);
        if (it != textureSlots.end())
            return it->second;
        int slot = (int)textureNames.size();
        textureSlots.emplace(n, slot);
        textureNames.push_back(n);
        textures.emplace_back();
        return slot;
    };
    pass->samplerVariables.clear();
    pass->imageVariables.clear();
    for (auto& s : pass->samplers)
    {
        variables[s.name] = ShaderResourceType::TEXTURE;
        // samplerVariables runs parallel to samplers: entry i is the texture slot for sampler i.
        // Commit depends on that order and does no lookup by name.
        pass->samplerVariables.push_back(slotOf(s.name));
    }
    for (auto& s : pass->images)
    {
        variables[s.name] = ShaderResourceType::RW_TEXTURE;
        pass->imageVariables.push_back(slotOf(s.name));
    }
    for (auto& b : pass->storageBlocks)
        variables[b.name] = ShaderResourceType::STRUCTURED_BUFFER;
    for (auto& b : pass->uniformBlocks)
        variables[b.name] = ShaderResourceType::CONSTANT_BUFFER;
}

// Reads the effect, builds its passes and returns false after a warning on the first error.
// Nothing is rolled back: samplers, techniques and passes added before the error stay in the
// effect.
bool Effect::Load(const std::string& path, const std::map<std::string, std::string>& callerDefines)
{
    std::string text;
    if (!base::FileLoader::GetFileLoader()->LoadText(path, text))
    {
        ORVEL_WARN("Effect file cannot be read: " << path);
        return false;
    }
    // With exceptions turned off, bad JSON comes back as a discarded value and gets its own
    // warning here, outside the try block below.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
    {
        base::WriteWarning(path.c_str(), 1, "Effect file is not a JSON object");
        return false;
    }
    // Kept up to date while parsing so the catch block can say where a JSON or parse exception
    // arose, for instance "technique blur, pass 0".
    std::string currentPlace = "effect";
    try
    {
        std::map<std::string, std::string> effectDefines = ParseDefines(j.value("defines", json()));
        if (j.contains("samplers"))
        {
            for (auto it = j["samplers"].begin(); it != j["samplers"].end(); ++it)
            {
                currentPlace = "sampler " + it.key();
                const json& s = it.value();
                SamplerStateDesc desc;
                std::string filter = s.value("filter", std::string("linear"));
                desc.filtering = filter == "point"         ? SamplerStateDesc::POINT
                                 : filter == "anisotropic" ? SamplerStateDesc::ANISOTROPIC
                                 : filter == "linear"      ? SamplerStateDesc::LINEAR
                                                           : throw std::runtime_error("unknown filter \"" + filter + "\"");
                if (s.contains("address"))
                {
                    const json& a = s["address"];
                    // A single word applies to all three axes. An array must hold at least three
                    // entries, since at() throws on a missing one and the load then fails.
                    if (a.is_string())
                        desc.x = desc.y = desc.z = ParseWrapping(a.get<std::string>());
                    else
                    {
                        desc.x = ParseWrapping(a.at(0).get<std::string>());
                        desc.y = ParseWrapping(a.at(1).get<std::string>());
                        desc.z = ParseWrapping(a.at(2).get<std::string>());
                    }
                }
                SamplerVariable v;
                // A sampler with no texture list applies to textures that no other sampler names;
                // see SamplerVariableFor.
                if (s.contains("textures"))
                    v.textures = s["textures"].get<std::vector<std::string>>();
                v.defaultState.reset(glPlatform->CreateSamplerState(&desc));
                samplerVariables[it.key()] = std::move(v);
                variables[it.key()] = ShaderResourceType::SAMPLER;
            }
        }
        std::string effectDir = Directory(path);
        // Builds one list of techniques into a group; used for the top-level list and for named
        // groups. It returns false only after a warning has been written, while missing or
        // mistyped JSON values leave by exception.
        auto buildTechniques = [&](EffectTechniqueGroup* group, const json& list) -> bool {
            for (const json& tj : list)
            {
                std::string techName = tj.at("name").get<std::string>();
                auto* technique = new EffectTechnique(techName.c_str());
                group->AddTechnique(technique);
                technique->setShouldFenceOutputs(tj.value("fence_outputs", true));
                int passIndex = 0;
                for (const json& pj : tj.at("passes"))
                {
                    // An unnamed pass is named by its position, counting named ones too: in a list
                    // of "first" and an unnamed pass, the second is called "1".
                    std::string passName = pj.value("name", std::to_string(passIndex));
                    passIndex++;
                    currentPlace = "technique " + techName + ", pass " + passName;
                    // Later sources overwrite earlier ones: effect, then pass, then caller. With
                    // SAMPLES given as 1, 4 and 8 in that order, the shader sees 8. The map is
                    // sorted by name, so equal defines give the same header text and the same
                    // program key.
                    std::map<std::string, std::string> defines = effectDefines;
                    for (auto& [k, v] : ParseDefines(pj.value("defines", json())))
                        defines[k] = v;
                    for (auto& [k, v] : callerDefines)
                        defines[k] = v;
                    std::vector<StageSource> stages;
                    static const std::pair<const char*, GLenum> kStages[] = {{"vertex", GL_VERTEX_SHADER},
                                                                             {"geometry", GL_GEOMETRY_SHADER},
                                                                             {"fragment", GL_FRAGMENT_SHADER},
                                                                             {"compute", GL_COMPUTE_SHADER}};
                    for (auto& [key, stage] : kStages)
                    {
                        if (!pj.contains(key))
                            continue;
                        std::string file = pj[key].get<std::string>();
                        Preprocessor pre(*glPlatform);
                        std::string found = pre.Find(file, effectDir);
                        if (found.empty())
                        {
                            base::WriteWarning(path.c_str(), 0,
                                               "GLSL file " + file + " of " + currentPlace + " not found");
                            return false;
                        }
                        StageSource s{stage, found, "", {}, {}};
                        std::string header = "#version 450 core\n";
                        header += std::string("#define ORVEL_") + (stage == GL_COMPUTE_SHADER ? "COMPUTE"
                                                                   : stage == GL_VERTEX_SHADER ? "VERTEX"
                                                                   : stage == GL_GEOMETRY_SHADER ? "GEOMETRY"
                                                                                                 : "FRAGMENT") +
                                  "_SHADER 1\n";
                        for (auto& [k, v] : defines)
                            header += "#define " + k + " " + v + "\n";
                        for (char ch : header)
                            if (ch == '\n')
                                s.lines.emplace_back(-1, 0);
                        std::string body;
                        if (!pre.Expand(found, s.files, body, s.lines, 0))
                            return false;
                        s.source = header + body;
                        stages.push_back(std::move(s));
                    }
                    bool compute = false, graphics = false;
                    for (auto& s : stages)
                        (s.stage == GL_COMPUTE_SHADER ? compute : graphics) = true;
                    bool hasVertex = false;
                    for (auto& s : stages)
                        hasVertex |= s.stage == GL_VERTEX_SHADER;
                    // Equal flags mean either no stages at all or compute mixed with graphics
                    // stages, and both are refused. The second test refuses graphics stages that
                    // come without a vertex stage.
                    if (compute == graphics || (graphics && !hasVertex))
                    {
                        base::WriteWarning(path.c_str(), 0,
                                           currentPlace + ": a pass is either \"compute\" or \"vertex\" with "
                                                          "optional \"geometry\" and \"fragment\"");
                        return false;
                    }
                    // The program: from the compiled-shader folder when it holds one for these sources,
                    // else compiled.
                    uint64_t key = 1469598103934665603ull;
                    // The key covers the driver as well as the sources, since a program binary is
                    // only usable on the driver that made it. Defines and included text count too,
                    // because they are part of each stage's source.
                    key = Fnv1a(key, glPlatform->GetDriverKey());
                    for (auto& s : stages)
                    {
                        key = Fnv1a(key, StageName(s.stage));
                        key = Fnv1a(key, s.source);
                    }
                    // Sixteen hex digits and the terminator. The padding keeps the length fixed,
                    // so a key of 255 is written as 00000000000000ff.
                    char hex[17];
                    std::snprintf(hex, sizeof(hex), "%016llx", (unsigned long long)key);
                    std::string cacheFile;
                    // An empty cacheFile turns off both reading and storing of binaries for this
                    // pass.
                    if (!glPlatform->GetShaderBinaryPath().empty() && glPlatform->SupportsProgramBinaries())
                        cacheFile = glPlatform->GetShaderBinaryPath() + "/" + name + "-" + hex + ".glprog";
                    // The mode is read as bits: the start-up adds 4 (debug) and 8 (break on failure) to the codes.
                    const int modeBits = static_cast<int>(glPlatform->GetShaderBuildMode());
                    const bool alwaysBuild = (modeBits & int(ShaderBuildMode::ALWAYS_BUILD)) != 0;
                    // True when neither build bit is set. A program found nowhere is compiled even
                    // then; the flag only stops the result from being stored.
                    const bool neverBuild =
                        (modeBits & (int(ShaderBuildMode::ALWAYS_BUILD) | int(ShaderBuildMode::BUILD_IF_CHANGED))) == 0;
                    // Programs the platform keeps in memory serve first; ALWAYS_BUILD compiles all the same.
                    std::shared_ptr<LinkedProgram> linkedProgram;
                    if (!alwaysBuild)
                        linkedProgram = glPlatform->FindProgram(key);
                    if (linkedProgram)
                        memoryPrograms++;
                    else
                    {
                        GLuint program = glCreateProgram();
                        bool linked = false;
                        if (!cacheFile.empty() && !alwaysBuild)
                        {
                            std::vector<uint8_t> bytes;
                            // Stored layout: 4 bytes of tag, 4 of binary format, 4 of length, then
                            // the binary. The size test comes first so the header reads stay
                            // inside the buffer. The two numbers are in the byte order of the
                            // machine that wrote them.
                            if (base::FileLoader::GetFileLoader()->Load(cacheFile, bytes) && bytes.size() > 12 &&
                                std::memcmp(bytes.data(), "OGLP", 4) == 0)
                            {
                                uint32_t format = 0, length = 0;
                                std::memcpy(&format, bytes.data() + 4, 4);
                                std::memcpy(&length, bytes.data() + 8, 4);
                                // Refuses a file cut short or with extra bytes: 1012 bytes on disk
                                // must carry a length of 1000.
                                if (length == bytes.size() - 12)
                                {
                                    // The driver may refuse a binary, for example after an update.
                                    // It reports that through the link status, and the code below
                                    // then compiles from source.
                                    glProgramBinary(program, format, bytes.data() + 12, (GLsizei)length);
                                    GLint status = 0;
                                    glGetProgramiv(program, GL_LINK_STATUS, &status);
                                    linked = status == GL_TRUE;
                                }
                            }
                            if (linked)
                                cachedPrograms++;
                            else
                            {
                                // Starts over with a new program object, so the compile path gets
                                // one with no state left from the failed load.
                                glDeleteProgram(program);
                                program = glCreateProgram();
                            }
                        }
                        if (!linked)
                        {
                            bool compiled = true;
                            std::vector<GLuint> shaders;
                            // Goes on after a failed stage so that one load reports the errors of
                            // all stages in the pass.
                            for (auto& s : stages)
                            {
                                GLuint sh = glCreateShader(s.stage);
                                const char* src = s.source.c_str();
                                glShaderSource(sh, 1, &src, nullptr);
                                glCompileShader(sh);
                                GLint ok = 0;
                                glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
                                if (ok)
                                    ReportBuiltLog(InfoLog(sh, false), std::string("GLSL ") + StageName(s.stage) +
                                                                           " shader of effect " + name + " (" +
                                                                           currentPlace + ")");
                                else
                                {
                                    ReportLog(InfoLog(sh, false), s,
                                              std::string("GLSL ") + StageName(s.stage) + " shader of effect " + name +
                                                  " (" + currentPlace + ") does not compile");
                                    compiled = false;
                                }
                                glAttachShader(program, sh);
                                shaders.push_back(sh);
                            }
                            if (compiled)
                            {
                                // The hint must be set before linking; it asks the driver to keep
                                // a binary that can be read back for storing.
                                glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
                                glLinkProgram(program);
                                GLint status = 0;
                                glGetProgramiv(program, GL_LINK_STATUS, &status);
                                linked = status == GL_TRUE;
                                if (linked)
                                    ReportBuiltLog(InfoLog(program, true),
                                                   "GLSL program of effect " + name + " (" + currentPlace + ")");
                                else
                                {
                                    ReportLog(InfoLog(program, true), stages.front(),
                                              "GLSL program of effect " + name + " (" + currentPlace + ") does not link");
                                }
                            }
                            // Runs for success and failure alike. A linked program no longer needs
                            // its shader objects, and an attached shader would not be freed until
                            // it is detached or the program is deleted.
                            for (GLuint sh : shaders)
                            {
                                glDetachShader(program, sh);
                                glDeleteShader(sh);
                            }
                            if (!linked)
                            {
                                glDeleteProgram(program);
                                return false;
                            }
                            compiledPrograms++;
                            if (!cacheFile.empty() && !neverBuild)
                            {
                                GLint length = 0;
                                glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
                                // A length of 0 means the driver offers no binary for this
                                // program; the pass still works and is compiled again on a later
                                // run.
                                if (length > 0)
                                {
                                    std::vector<uint8_t> bytes(12 + (size_t)length);
                                    GLenum format = 0;
                                    glGetProgramBinary(program, length, nullptr, &format, bytes.data() + 12);
                                    uint32_t f32 = format, l32 = (uint32_t)length;
                                    std::memcpy(bytes.data(), "OGLP", 4);
                                    std::memcpy(bytes.data() + 4, &f32, 4);
                                    std::memcpy(bytes.data() + 8, &l32, 4);
                                    std::error_code ec;
                                    std::filesystem::create_directories(glPlatform->GetShaderBinaryPath(), ec);
                                    // Failure to store is only a warning, since the linked program
                                    // is already usable. A folder that could not be created shows
                                    // up here as well.
                                    if (!base::FileLoader::GetFileLoader()->Save(cacheFile, bytes.data(), bytes.size()))
                                        ORVEL_WARN("Compiled program cannot be stored in " << cacheFile);
                                }
                            }
                        }
                        std::string label = name + ":" + techName + ":" + passName;
                        glObjectLabel(GL_PROGRAM, program, -1, label.c_str());
                        // From here on the LinkedProgram owns the GL object; the failure paths
                        // above had to delete it by hand. Introspect must follow before the
                        // program is shared or a pass is made from it.
                        linkedProgram = std::make_shared<LinkedProgram>(glPlatform, program, compute);
                        linkedProgram->Introspect();
                        // Makes the program available under its key, so another pass or effect
                        // with the same sources and defines can skip both the file and the
                        // compiler.
                        glPlatform->KeepProgram(key, linkedProgram);
                    }
                    auto* pass = new EffectPass(passName.c_str(), linkedProgram);
                    pass->SetSourceKey(key);
                    technique->AddPass(pass);
                    if (pj.contains("blend"))
                        pass->blend = ParseBlend(pj["blend"]);
                    if (pj.contains("depth"))
                        pass->depth = ParseDepth(pj["depth"]);
                    if (pj.contains("rasterizer"))
                        pass->rasterizer = ParseRasterizer(pj["rasterizer"]);
                    // Comes after the pass has copied the program's slot lists, since those lists
                    // are what gets registered.
                    RecordVariables(pass);
                }
            }
            return true;
        };
        if (j.contains("techniques") && !buildTechniques(AddGroup(""), j["techniques"]))
            return false;
        if (j.contains("groups"))
        {
            for (const json& gj : j["groups"])
            {
                std::string groupName = gj.at("name").get<std::string>();
                currentPlace = "group " + groupName;
                if (!buildTechniques(AddGroup(groupName.c_str()), gj.at("techniques")))
                    return false;
            }
        }
    }
    catch (const std::exception& e)
    {
        base::WriteWarning(path.c_str(), 0, "Effect file error in " + currentPlace + ": " + e.what());
        return false;
    }
    return true;
}

// Looks a variable up once so that later setters can skip the search. An unknown name comes back
// without valid being set, which SetTexture and SetSamplerState take as a request to do nothing.
// The slot is -1 for variables that are not textures or images.
ShaderResource Effect::GetShaderResource(const char* variableName)
{
    ShaderResource r;
    r.name = variableName ? variableName : "";
    auto it = variables.find(r.name);
    if (it != variables.end())
    {
        r.type = it->second;
        r.valid = true;
        auto slot = textureSlots.find(r.name);
        r.slot = slot == textureSlots.end() ? -1 : slot->second;
    }
    return r;
}

// Trusts the stored slot only if the name there still matches, because the resource may come from
// another effect. A "depth" resource with slot 2 from one effect, used where slot 2 is "normal",
// falls back to the lookup by name.
int Effect::TextureSlot(const ShaderResource& res) const
{
    if (res.slot >= 0 && res.slot < (int)textureNames.size() && textureNames[res.slot] == res.name)
        return res.slot;
    auto it = textureSlots.find(res.name);
    return it == textureSlots.end() ? -1 : it->second;
}

void Effect::SetTexture(DeviceContext&, const ShaderResource& res, crossplatform::Texture* t, int index, int mip)
{
    if (!res.valid)
        return;
    int slot = TextureSlot(res);
    if (slot < 0)
        return;
    // Stores the serial number, not the pointer, and makes no GL call. Commit looks the serial up
    // again, so a texture that can no longer be found is treated as nothing bound. A null texture
    // resets the slot.
    textures[slot] = t ? TextureBinding{static_cast<opengl::Texture*>(t)->GetSerial(), index, mip} : TextureBinding{};
}

void Effect::SetUnorderedAccessView(DeviceContext& ctx, const ShaderResource& res, crossplatform::Texture* t,
                                    int index, int mip)
{
    // Sampled and written textures share the slots; whether the binding becomes a texture or an
    // image is decided in Commit by how the pass declares the variable.
    SetTexture(ctx, res, t, index, mip);
}

void Effect::SetSamplerState(DeviceContext&, const ShaderResource& res, crossplatform::SamplerState* s)
{
    if (!res.valid)
        return;
    auto it = samplerVariables.find(res.name);
    if (it == samplerVariables.end())
    {
        if (res.type != ShaderResourceType::TEXTURE)
            return;
        // A sampler state set on a texture variable samples that texture alone.
        SamplerVariable v;
        v.textures.push_back(res.name);
        it = samplerVariables.emplace(res.name, std::move(v)).first;
        // Passes cache which sampler variable serves each texture. A new variable can change that
        // choice, so the version is raised and Commit resolves it again. Changing the state of an
        // existing variable needs no raise, since the cache refers to the variable and not to its
        // state.
        samplerVersion++;
    }
    // Serial 0 means no state is set, and SamplerObjectOf then uses the variable's default, if it
    // has one.
    it->second.boundSerial = s ? static_cast<opengl::SamplerState*>(s)->GetSerial() : 0;
}

// Matches the buffer to the shader block of the same name, then hands its data to the platform
// buffer. Linking walks all passes, so it is done only when the name is new or its index has
// changed.
void Effect::SetConstantBuffer(DeviceContext& ctx, ConstantBufferBase* cb)
{
    if (!cb || !cb->GetPlatformConstantBuffer())
        return;
    if (!cb->GetName().empty())
    {
        auto it = constantBlockBindings.find(cb->GetName());
        if (it == constantBlockBindings.end() || it->second != cb->GetIndex())
            LinkConstantBlock(cb->GetName().c_str(), cb->GetIndex());
    }
    cb->GetPlatformConstantBuffer()->Apply(ctx, (size_t)cb->GetSize(), cb->GetAddr(), cb->GetIndex());
}

void Effect::SetStructuredBuffer(DeviceContext&, const char* variableName, crossplatform::PlatformStructuredBuffer* b,
                                 bool writable)
{
    if (!variableName)
        return;
    // Recorded by name without checking that a pass declares it; Commit looks up only the names
    // its pass needs. A null buffer removes the entry, and the binding point is then cleared at
    // the next Commit.
    if (!b)
        buffers.erase(variableName);
    else
        buffers[variableName] = BufferBinding{static_cast<opengl::PlatformStructuredBuffer*>(b)->GetSerial(), writable};
}

// Records the binding in the passes that have the block; they put it on their program when
// applied.
void Effect::LinkConstantBlock(const char* blockName, int binding)
{
    if (!blockName)
        return;
    constantBlockBindings[blockName] = binding;
    ForEachPass([&](EffectPass* pass) {
        for (auto& b : pass->uniformBlocks)
            if (b.name == blockName)
                b.binding = binding;
        // The applied pass has already been through Apply, so its program is updated at once.
        // Without this the current draw would still read the old binding point.
        if (CanUseGL() && glPlatform->GetAppliedEffect() == this && appliedPass == pass)
            pass->BindUniformBlocks();
    });
}

void Effect::Apply(DeviceContext& ctx, EffectTechnique* technique, const char* pass)
{
    if (!technique)
    {
        ORVEL_WARN("Effect " << name << ": Apply with no technique");
        return;
    }
    int index = technique->GetPassIndex(pass);
    if (index < 0)
    {
        ORVEL_WARN("Effect " << name << ": technique " << technique->GetName() << " has no pass "
                             << (pass ? pass : "(null)"));
        // Tells the platform that the requested pass is not in effect, since the program bound
        // earlier is left in place.
        if (glPlatform)
            glPlatform->NoteFailedApply(this);
        return;
    }
    Apply(ctx, technique, index);
}

// Makes a pass current: program, uniform block bindings and render states. Textures, samplers,
// images and storage buffers are not bound here; Commit does that, so they may still be set after
// Apply.
void Effect::Apply(DeviceContext&, EffectTechnique* technique, int passIndex)
{
    if (!CanUseGL())
        return;
    if (!technique)
    {
        ORVEL_WARN("Effect " << name << ": Apply with no technique");
        glPlatform->NoteFailedApply(this);
        return;
    }
    auto* pass = static_cast<EffectPass*>(technique->GetPass(passIndex));
    if (!pass)
    {
        ORVEL_WARN("Effect " << name << ": technique " << technique->GetName() << " has no pass " << passIndex);
        glPlatform->NoteFailedApply(this);
        return;
    }
    // Only one effect is applied at a time. The previous one clears its own record here; otherwise
    // its Reapply would still act on an old pass.
    if (glPlatform->GetAppliedEffect() && glPlatform->GetAppliedEffect() != this)
        glPlatform->GetAppliedEffect()->ForgetApplied();
    glUseProgram(pass->GetProgram());
    pass->BindUniformBlocks();
    appliedTechnique = technique;
    appliedPass = pass;
    glPlatform->SetAppliedPass(this, pass);
    glPlatform->ApplyPassStates(pass);
}

// Makes the applied pass's program current again and binds what was set since. Render states and
// the platform's record of the applied pass are left as they are.
void Effect::Reapply(DeviceContext&)
{
    if (!appliedPass || !CanUseGL())
        return;
    glUseProgram(appliedPass->GetProgram());
    Commit(appliedPass);
}

void Effect::Unapply(DeviceContext&)
{
    // GL is touched only if this effect is still the applied one, so a late call cannot unbind a
    // program that another effect has since applied. The effect's own record is cleared in both
    // cases.
    if (glPlatform && glPlatform->GetAppliedEffect() == this)
    {
        if (CanUseGL())
            glUseProgram(0);
        glPlatform->SetAppliedPass(nullptr, nullptr);
    }
    appliedTechnique = nullptr;
    appliedPass = nullptr;
}

// Makes no GL call, because the effect that calls it from Apply binds its own program right after.
void Effect::ForgetApplied()
{
    appliedTechnique = nullptr;
    appliedPass = nullptr;
}

void Effect::UnbindTextures(DeviceContext&)
{
    // Entries are reset but the vector keeps its size, since slots held by passes and resources
    // index into it. Sampler states are kept.
    for (TextureBinding& b : textures)
        b = TextureBinding{};
    buffers.clear();
    // Commits at once so GL itself lets go of the textures and buffers, not just this record. That
    // matters when one of them is to be rendered to next.
    if (appliedPass && CanUseGL() && glPlatform->GetAppliedEffect() == this)
        Commit(appliedPass);
}

// A variable that lists the texture beats one with an empty list. With "linearClamp" for no
// texture in particular and "shadow" listing "shadowMap", shadowMap gets "shadow" and other
// textures get "linearClamp". The first general variable met is kept; among those listing the
// texture, the last one met wins.
const Effect::SamplerVariable* Effect::SamplerVariableFor(const std::string& textureName) const
{
    const SamplerVariable* general = nullptr;
    const SamplerVariable* specific = nullptr;
    for (auto& [varName, v] : samplerVariables)
    {
        if (v.textures.empty())
            general = general ? general : &v;
        else
            for (const std::string& t : v.textures)
                if (t == textureName)
                    specific = &v;
    }
    return specific ? specific : general;
}

// Prefers the state set by the caller if its serial can still be found, then the default from the
// effect file. The result 0 binds no sampler object, and GL then uses the texture's own sampling
// parameters.
GLuint Effect::SamplerObjectOf(const SamplerVariable* v) const
{
    if (!v)
        return 0;
    if (v->boundSerial)
        if (SamplerState* s = glPlatform->FindSamplerState(v->boundSerial))
            return s->GetGLSampler();
    return v->defaultState ? static_cast<opengl::SamplerState*>(v->defaultState.get())->GetGLSampler() : 0;
}

// Turns the recorded serials into GL bindings for one pass. Resources that are missing are bound
// as 0 rather than skipped, so a shader does not see what an earlier pass left on its units.
void Effect::Commit(EffectPass* pass)
{
    if (!pass || !CanUseGL())
        return;
    const size_t n = pass->samplers.size();
    // Sampler variables are looked up by name only after a version change, or the first time a
    // pass with samplers gets here; other calls reuse the cached choice.
    if (pass->samplerStatesVersion != samplerVersion || pass->samplerStates.size() != n)
    {
        pass->samplerStates.resize(n);
        for (size_t i = 0; i < n; ++i)
            pass->samplerStates[i] = SamplerVariableFor(pass->samplers[i].name);
        pass->samplerStatesVersion = samplerVersion;
    }
    // Units run from 0 in slot order (LinkedProgram::Introspect), so one call binds every texture and one
    // every sampler.
    constexpr size_t kBatch = 32;
    GLuint names[kBatch], samplers[kBatch];
    for (size_t first = 0; first < n; first += kBatch)
    {
        // The last batch takes what is left: 40 samplers give one call for units 0 to 31 and one
        // for 8 units from 32.
        const size_t count = std::min(kBatch, n - first);
        for (size_t k = 0; k < count; ++k)
        {
            const size_t i = first + k;
            const SamplerSlot& s = pass->samplers[i];
            const TextureBinding& binding = textures[pass->samplerVariables[i]];
            GLuint tex = 0;
            bool integer = false;
            if (binding.serial)
                if (Texture* t = glPlatform->FindTexture(binding.serial))
                {
                    integer = IsIntegerFormat(t->GetFormat());
                    tex = t->GetSampledView(s.type, binding.layer, binding.mip);
                    // A valid texture that yields no view was asked for a layer or mip it lacks.
                    // The warning appears once per run for all effects together, since this code
                    // runs on each commit.
                    if (!tex && t->IsValid())
                    {
                        static bool warned = false;
                        if (!warned)
                            ORVEL_WARN("Effect " << name << ": " << s.name << " asks for layer " << binding.layer
                                                 << ", mip " << binding.mip << " that " << t->GetName()
                                                 << " does not have; nothing is bound");
                        warned = true;
                    }
                }
            names[k] = tex;
            // A filtering sampler would make an integer texture incomplete (it then reads as zero, even
            // through texelFetch); integer textures keep their own nearest filtering.
            samplers[k] = integer ? 0 : SamplerObjectOf(static_cast<const SamplerVariable*>(pass->samplerStates[i]));
        }
        glBindTextures((GLuint)first, (GLsizei)count, names);
        glBindSamplers((GLuint)first, (GLsizei)count, samplers);
    }
    for (size_t i = 0; i < pass->images.size(); ++i)
    {
        const ImageSlot& im = pass->images[i];
        const TextureBinding& binding = textures[pass->imageVariables[i]];
        bool bound = false;
        if (binding.serial)
            if (Texture* t = glPlatform->FindTexture(binding.serial))
            {
                // An image unit holds exactly one mip, so a negative mip, which asks for no
                // particular one, becomes level 0.
                int level = binding.mip < 0 ? 0 : binding.mip;
                int layer = binding.layer;
                // A 3D image always sees the whole volume of its mip: an array index on a 3D texture means
                // nothing (as for sampled textures), and binding one slice would leave an image3D variable
                // without storage.
                if (t->GetGLTarget() == GL_TEXTURE_3D && IsVolumeImageType(im.type))
                    layer = -1;
                // Without a chosen layer the whole level is bound, so the shader can address its
                // layers, faces or depth slices. Plain 2D textures have none of these.
                bool layered = layer < 0 && (t->GetGLTarget() != GL_TEXTURE_2D);
                // Checks what GL would otherwise refuse: the mip must exist, the format must allow
                // image access and the layer must be in range. The max with 1 lets a texture that
                // reports no layers accept layer 0, but not layer 1.
                bool capable = t->IsValid() && level < t->GetMipCount() && GetGLFormat(t->GetFormat()).imageCapable &&
                               t->GetGLTarget() != GL_TEXTURE_2D_MULTISAMPLE &&
                               (layer < 0 || layer < std::max(t->GetLayerCount(), 1));
                // A layered image variable (2D array, cube, cube array) over a texture of another layered
                // kind, or over one layer or cube of it, is given a view of the texture's own type: a cube
                // written through image2DArray, a plain cube read as a one-cube array, one cube of an array.
                GLuint view = 0;
                GLenum viewSampler = SamplerTypeForLayeredImage(im.type);
                GLenum target = t->GetGLTarget();
                // A cube under image2DArray differs in target and gets a view, as does layer 3 of
                // a 2D array. The same 2D array bound whole already fits and goes through the
                // direct path below.
                if (capable && viewSampler &&
                    (target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_CUBE_MAP ||
                     target == GL_TEXTURE_CUBE_MAP_ARRAY) &&
                    (TextureTargetForLayeredImage(im.type) != target || layer >= 0))
                {
                    view = t->GetSampledView(viewSampler, layer, level);
                    // A real view starts at the wanted mip, so it is bound at level 0 below. If
                    // the texture itself comes back, level 0 would be its first mip, so the direct
                    // path, which passes the level, must be used.
                    if (view == t->GetGLTexture())
                        view = 0;
                }
                if (capable && view)
                {
                    glBindImageTexture((GLuint)im.unit, view, 0, GL_TRUE, 0, GL_READ_WRITE, t->GetGLInternalFormat());
                    bound = true;
                }
                else if (capable)
                {
                    glBindImageTexture((GLuint)im.unit, t->GetGLTexture(), level, layered ? GL_TRUE : GL_FALSE,
                                       layer < 0 ? 0 : layer, GL_READ_WRITE, t->GetGLInternalFormat());
                    bound = true;
                }
                else if (t->IsValid())
                {
                    static bool warned = false;
                    if (!warned)
                        ORVEL_WARN("Effect " << name << ": " << t->GetName() << " cannot be written as " << im.name
                                             << " (layer " << layer << ", mip " << level << ")");
                    warned = true;
                }
            }
        // Clears the unit, so writes by the shader are dropped instead of landing in an image
        // bound by an earlier pass.
        if (!bound)
            glBindImageTexture((GLuint)im.unit, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
    }
    for (auto& b : pass->storageBlocks)
    {
        GLuint buffer = 0;
        auto it = buffers.find(b.name);
        if (it != buffers.end())
            if (PlatformStructuredBuffer* sb = glPlatform->FindStructuredBuffer(it->second.serial))
            {
                // Changes waiting on the CPU side are sent before the buffer is bound, so the
                // shader does not read old contents.
                sb->UploadIfDirty();
                buffer = sb->GetGLBuffer();
            }
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, (GLuint)b.binding, buffer);
    }
}

// Must be on before Load to show the logs of programs built there; programs taken from memory or
// from a stored binary produce no such log.
void PipeCompilerOutput(bool on) { compilerOutputPiped = on; }
bool IsCompilerOutputPiped() { return compilerOutputPiped; }

} // namespace orvel::opengl
