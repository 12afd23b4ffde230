/*
 * Turns record trees into binary FBX bytes and back. Values are encoded first, each into its own
 * byte vector, and placed in a tree; the file writer then emits the magic, the version and each
 * record recursively, and the parser reverses this. Both directions pick 8-byte header words from
 * version 7500 on and 4-byte words below it, so the version decides the layout. Record end
 * positions are absolute file offsets, which is why records are written into the same buffer as
 * the file header.
 */
#pragma once
// Binary FBX files made in tests and benchmarks: a record tree whose values are kept as their encoded bytes
// (type byte first), written in either header width, and read back from a file as it stands (so that a file can
// be changed record by record and written again); and a generated mesh scene that assimp reads.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orvel::test::binaryfbx
{
// The trees below are brace-initialised as name, values, children, so the order of the fields
// matters. The name's length is written as one byte, which limits it to 255 characters.
struct Tree
{
    std::string name;
    std::vector<std::vector<uint8_t>> values;
    std::vector<Tree> children;

    // Returns the first match, or null if there is none, so of two children with the same name
    // only the first can be reached this way. The pointer goes into `children` and is invalidated
    // when that vector reallocates.
    Tree* Child(const std::string& childName)
    {
        for (Tree& c : children)
            if (c.name == childName)
                return &c;
        return nullptr;
    }
};

// Copies the value in the host's byte order, so the output agrees with PutWord only on a
// little-endian machine. T must be trivially copyable.
template <class T> std::vector<uint8_t> Bytes(const T& v)
{
    std::vector<uint8_t> out(sizeof(T));
    std::memcpy(out.data(), &v, sizeof(T));
    return out;
}

// The C++ type of `v` sets the number of bytes and must agree with the type letter, because Parse
// steps over values by letter alone. Scalar('I', (int32_t)1003) gives 5 bytes: the letter, then EB
// 03 00 00.
template <class T> std::vector<uint8_t> Scalar(char type, T v)
{
    std::vector<uint8_t> out{(uint8_t)type};
    const std::vector<uint8_t> b = Bytes(v);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The length is a 32-bit prefix and no terminator is written, so text may contain zero bytes.
// "Mesh" takes 1 + 4 + 4 = 9 bytes.
inline std::vector<uint8_t> Text(char type, const std::string& s)
{
    std::vector<uint8_t> out = Scalar(type, (uint32_t)s.size());
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

inline std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw)
{
    // `length` goes into compress as the capacity, here the worst case, and comes out as the size
    // actually used, to which the buffer is then cut.
    uLongf length = compressBound((uLong)raw.size());
    std::vector<uint8_t> out(length);
    compress(out.data(), &length, raw.data(), (uLong)raw.size());
    out.resize(length);
    return out;
}

// An array value: element count, encoding (0 plain, 1 deflated), byte length, the bytes.
template <class T> std::vector<uint8_t> Array(char type, const std::vector<T>& elements, bool deflate)
{
    std::vector<uint8_t> raw(elements.size() * sizeof(T));
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes.
    if (!raw.empty())
        std::memcpy(raw.data(), elements.data(), raw.size());
    const std::vector<uint8_t> data = deflate ? Deflate(raw) : raw;
    std::vector<uint8_t> out{(uint8_t)type};
    // The first word counts elements and the third counts bytes as stored, after any deflating.
    // Three plain int32 values give 3, 0, 12 and a value of 1 + 12 + 12 = 25 bytes.
    for (uint32_t x : {(uint32_t)elements.size(), deflate ? 1u : 0u, (uint32_t)data.size()})
    {
        const std::vector<uint8_t> b = Bytes(x);
        out.insert(out.end(), b.begin(), b.end());
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Writes the low byte first whatever the host's order. In the narrow form the upper 32 bits are
// dropped.
inline void PutWord(std::vector<uint8_t>& out, uint64_t v, bool wide)
{
    for (int i = 0; i < (wide ? 8 : 4); ++i)
        out.push_back((uint8_t)(v >> (8 * i)));
}

inline void Encode(const Tree& t, std::vector<uint8_t>& out, bool wide)
{
    const size_t start = out.size();
    // Three header words and the byte for the name's length: 3 * 8 + 1 = 25, or 3 * 4 + 1 = 13.
    // The words stay zero until the end of the function, because the record's end is known only
    // once its children are written.
    const size_t header = wide ? 25 : 13;
    out.resize(start + header - 1);
    out.push_back((uint8_t)t.name.size());
    out.insert(out.end(), t.name.begin(), t.name.end());
    size_t valueBytes = 0;
    for (const auto& v : t.values)
    {
        out.insert(out.end(), v.begin(), v.end());
        valueBytes += v.size();
    }
    for (const Tree& c : t.children)
        Encode(c, out, wide);
    // A nested list is closed by an all-zero record, whose zero end offset is what stops Parse.
    // Records without children get none.
    if (!t.children.empty())
        out.insert(out.end(), header, 0);
    std::vector<uint8_t> h;
    // This is the offset just past the record, children and closing record included, counted from
    // the start of `out`. It is a valid file position only if `out` already holds the file's own
    // header.
    PutWord(h, out.size(), wide);
    PutWord(h, t.values.size(), wide);
    PutWord(h, valueBytes, wide);
    // The place is found again from an index, because the insertions above may have moved the
    // buffer. The three words fill all but the last header byte, which already holds the name's
    // length.
    std::copy(h.begin(), h.end(), out.begin() + (std::ptrdiff_t)start);
}

// The whole file: header, records, the closing empty record and what follows it (`footer`).
inline std::vector<uint8_t> File(const std::vector<Tree>& top, uint32_t version,
                                 const std::vector<uint8_t>& footer = {})
{
    // The literal holds 22 characters, and its implicit terminator is the 23rd byte copied. With
    // the 4-byte version the first record starts at 27, where Parse begins.
    const char magic[] = "Kaydara FBX Binary  \0\x1a";
    std::vector<uint8_t> out(magic, magic + 23);
    PutWord(out, version, false);
    for (const Tree& t : top)
        Encode(t, out, version >= 7500);
    out.insert(out.end(), version >= 7500 ? 25 : 13, 0);
    out.insert(out.end(), footer.begin(), footer.end());
    return out;
}

// Reads a well-formed file as it stands (no checks: for files made or chosen by the test). Fills the version
// and the bytes after the closing empty record.
inline std::vector<Tree> Parse(const std::vector<uint8_t>& b, uint32_t& version, std::vector<uint8_t>& footer)
{
    // Builds a little-endian number from its highest byte down: E8 1C 00 00 becomes 0x1CE8, which
    // is 7400.
    auto word = [&](size_t at, int n) {
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | b[at + (size_t)i];
        return v;
    };
    version = (uint32_t)word(23, 4);
    const int w = version >= 7500 ? 8 : 4;
    // A local struct can call its own member recursively but cannot use the enclosing function's
    // variables, so the bytes, the word width and the read function are handed to it.
    struct Reader
    {
        const std::vector<uint8_t>& b;
        int w;
        decltype(word)& get;
        // Records from `at` up to `limit` or an empty record; returns where they end.
        size_t List(size_t at, size_t limit, std::vector<Tree>& out)
        {
            while (at < limit)
            {
                // The third word, the byte length of all values, is not read, since each value's
                // length follows from its type letter.
                const uint64_t end = get(at, w), count = get(at + (size_t)w, w);
                const size_t nameLength = b[at + 3 * (size_t)w];
                if (end == 0)
                    return at + 3 * (size_t)w + 1;
                Tree t;
                size_t p = at + 3 * (size_t)w + 1;
                t.name.assign(reinterpret_cast<const char*>(&b[p]), nameLength);
                p += nameLength;
                for (uint64_t v = 0; v < count; ++v)
                {
                    const char type = (char)b[p];
                    // Counts the type letter itself, so the copied slice is the complete value
                    // that Encode can write back unchanged.
                    size_t length = 1;
                    switch (type)
                    {
                    case 'Y': length += 2; break;
                    case 'C': length += 1; break;
                    case 'I':
                    case 'F': length += 4; break;
                    case 'D':
                    case 'L': length += 8; break;
                    case 'S':
                    case 'R': length += 4 + (size_t)get(p + 1, 4); break;
                    // Any letter not listed above is taken for an array. Its stored byte length is
                    // the third word after the letter, at p + 1 + 8.
                    default: length += 12 + (size_t)get(p + 9, 4); break;
                    }
                    t.values.emplace_back(b.begin() + (std::ptrdiff_t)p, b.begin() + (std::ptrdiff_t)(p + length));
                    p += length;
                }
                // For a record without children `p` already equals `end`, so the nested loop does
                // not run. The result is not needed, because the stored end offset gives the next
                // position.
                List(p, (size_t)end, t.children);
                out.push_back(std::move(t));
                at = (size_t)end;
            }
            return at;
        }
    } reader{b, w, word};
    std::vector<Tree> top;
    const size_t end = reader.List(27, b.size(), top);
    // A last record may claim an end beyond the data, so the position is clamped and the footer is
    // then empty.
    footer.assign(b.begin() + (std::ptrdiff_t)std::min(end, b.size()), b.end());
    return top;
}

// A property record starts with four strings, the last two left empty here, and the actual values
// follow them.
inline Tree P(const std::string& name, const std::string& type, std::vector<std::vector<uint8_t>> values)
{
    Tree t{"P", {Text('S', name), Text('S', type), Text('S', ""), Text('S', "")}, {}};
    t.values.insert(t.values.end(), values.begin(), values.end());
    return t;
}

// A scene of one mesh "grid": a strip of `quads` quads (two triangles each) along x, with normals and UVs by
// polygon vertex, its arrays deflated or not. Version 7400.
inline std::vector<uint8_t> GridFile(uint32_t quads, bool deflate)
{
    std::vector<double> vertices, normals, uvs;
    std::vector<int32_t> indices;
    vertices.reserve(((size_t)quads + 1) * 6);
    // Each column adds its lower vertex and then its upper one, so vertex 2 * i + y lies at (i,
    // y).
    for (uint32_t i = 0; i <= quads; ++i)
        for (double y : {0.0, 1.0})
            vertices.insert(vertices.end(), {(double)i, y, 0.0});
    indices.reserve((size_t)quads * 6);
    normals.reserve((size_t)quads * 18);
    uvs.reserve((size_t)quads * 12);
    for (uint32_t i = 0; i < quads; ++i)
    {
        // The corners run counter-clockwise from the lower left, in keeping with the +z normals.
        // Quad 1 has a = 2, b = 4, c = 5, d = 3 and is stored as 2, 4, -6, 2, 5, -4.
        const int32_t a = (int32_t)(2 * i), b = a + 2, c = a + 3, d = a + 1;
        // Two triangles; the last index of a polygon is stored as its bitwise complement.
        indices.insert(indices.end(), {a, b, ~c, a, c, ~d});
        for (int k = 0; k < 6; ++k)
            normals.insert(normals.end(), {0.0, 0.0, 1.0});
        // Uses the plain indices, not the complemented ones, in the same corner order. Integer
        // division gives the column and the remainder the row: with 4 quads, vertex 5 gets (0.5,
        // 1). With no quads the loop never runs, so nothing is divided by zero.
        for (int32_t v : {a, b, c, a, c, d})
            uvs.insert(uvs.end(), {(double)(v / 2) / (double)quads, (double)(v % 2)});
    }
    // These ids are 64-bit to suit the 'L' values, and they tie the records together: the
    // connections name the child first, placing the geometry under the model and the model under
    // 0.
    const int64_t geometry = 1000, model = 2000;
    // The object names contain a zero byte, so their strings are built with explicit lengths: 4 +
    // 2 + 8 = 14 and 4 + 2 + 5 = 11.
    std::vector<Tree> top{
        {"FBXHeaderExtension",
         {},
         {{"FBXHeaderVersion", {Scalar('I', (int32_t)1003)}, {}}, {"FBXVersion", {Scalar('I', (int32_t)7400)}, {}}}},
        {"GlobalSettings",
         {},
         {{"Version", {Scalar('I', (int32_t)1000)}, {}},
          {"Properties70",
           {},
           {P("UpAxis", "int", {Scalar('I', (int32_t)1)}), P("UnitScaleFactor", "double", {Scalar('D', 1.0)})}}}},
        {"Objects",
         {},
         {{"Geometry",
           {Scalar('L', geometry), Text('S', std::string("grid\0\1Geometry", 14)), Text('S', "Mesh")},
           {{"Vertices", {Array('d', vertices, deflate)}, {}},
            {"PolygonVertexIndex", {Array('i', indices, deflate)}, {}},
            {"GeometryVersion", {Scalar('I', (int32_t)124)}, {}},
            {"LayerElementNormal",
             {Scalar('I', (int32_t)0)},
             {{"Version", {Scalar('I', (int32_t)101)}, {}},
              {"Name", {Text('S', "")}, {}},
              {"MappingInformationType", {Text('S', "ByPolygonVertex")}, {}},
              {"ReferenceInformationType", {Text('S', "Direct")}, {}},
              {"Normals", {Array('d', normals, deflate)}, {}}}},
            {"LayerElementUV",
             {Scalar('I', (int32_t)0)},
             {{"Version", {Scalar('I', (int32_t)101)}, {}},
              {"Name", {Text('S', "map1")}, {}},
              {"MappingInformationType", {Text('S', "ByPolygonVertex")}, {}},
              {"ReferenceInformationType", {Text('S', "Direct")}, {}},
              {"UV", {Array('d', uvs, deflate)}, {}}}},
            {"Layer",
             {Scalar('I', (int32_t)0)},
             {{"Version", {Scalar('I', (int32_t)100)}, {}},
              {"LayerElement",
               {},
               {{"Type", {Text('S', "LayerElementNormal")}, {}}, {"TypedIndex", {Scalar('I', (int32_t)0)}, {}}}},
              {"LayerElement",
               {},
               {{"Type", {Text('S', "LayerElementUV")}, {}}, {"TypedIndex", {Scalar('I', (int32_t)0)}, {}}}}}}}},
          {"Model",
           {Scalar('L', model), Text('S', std::string("grid\0\1Model", 11)), Text('S', "Mesh")},
           {{"Version", {Scalar('I', (int32_t)232)}, {}}}}}},
        {"Connections",
         {},
         {{"C", {Text('S', "OO"), Scalar('L', model), Scalar('L', (int64_t)0)}, {}},
          {"C", {Text('S', "OO"), Scalar('L', geometry), Scalar('L', model)}, {}}}},
    };
    return File(top, 7400);
}
} // namespace orvel::test::binaryfbx
