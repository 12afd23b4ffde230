/*
 * Asks the GL driver how it lays out a GLSL block and compares the answer with a C++ record.
 * GetBlockLayout builds a throwaway compute program around the declaration and queries it by name,
 * and MatchesRecord turns the result into a test verdict. Failures travel as text in the layout,
 * so a shader that does not compile shows up in the assertion message.
 */
#include "recordlayout.h"
#include <epoxy/gl.h>
#include <cstring>

namespace orvel::test
{
BlockLayout GetBlockLayout(const std::string& declaration, const std::string& blockName)
{
    BlockLayout layout;
    // The version directive has to come before the declaration, and a compute shader needs a local
    // size to link. The empty main uses no member.
    std::string source = "#version 450 core\nlayout(local_size_x = 1) in;\n" + declaration + "\nvoid main() {}\n";
    GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    const char* src = source.c_str();
    glShaderSource(shader, 1, &src, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    GLuint program = glCreateProgram();
    // ok carries the compile result first and is then overwritten by the link result, so one test
    // below covers both.
    if (ok)
    {
        glAttachShader(program, shader);
        glLinkProgram(program);
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
    }
    if (!ok)
    {
        char log[4096] = {};
        if (glIsProgram(program))
            glGetProgramInfoLog(program, sizeof(log), nullptr, log);
        // After a compile error the program was never linked and its log is empty, so the shader's
        // log is used.
        if (!log[0])
            glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        layout.error = log;
        glDeleteShader(shader);
        glDeleteProgram(program);
        return layout;
    }
    GLenum blockInterface = GL_UNIFORM_BLOCK, memberInterface = GL_UNIFORM;
    GLuint block = glGetProgramResourceIndex(program, GL_UNIFORM_BLOCK, blockName.c_str());
    if (block == GL_INVALID_INDEX)
    {
        blockInterface = GL_SHADER_STORAGE_BLOCK;
        memberInterface = GL_BUFFER_VARIABLE;
        block = glGetProgramResourceIndex(program, GL_SHADER_STORAGE_BLOCK, blockName.c_str());
    }
    if (block == GL_INVALID_INDEX)
    {
        layout.error = "block " + blockName + " is not in the program (unused blocks are removed unless std140)";
    }
    else
    {
        GLenum sizeProp = GL_BUFFER_DATA_SIZE;
        glGetProgramResourceiv(program, blockInterface, block, 1, &sizeProp, 1, nullptr, &layout.size);
        GLint count = 0;
        // This counts members across the program, not only those of the wanted block, hence the
        // filter on the block index.
        glGetProgramInterfaceiv(program, memberInterface, GL_ACTIVE_RESOURCES, &count);
        for (GLint i = 0; i < count; ++i)
        {
            const GLenum props[2] = {GL_BLOCK_INDEX, GL_OFFSET};
            GLint values[2] = {};
            glGetProgramResourceiv(program, memberInterface, (GLuint)i, 2, props, 2, nullptr, values);
            // A uniform outside any block reports -1, which as unsigned is GL_INVALID_INDEX and
            // cannot match a block that was found.
            if ((GLuint)values[0] != block)
                continue;
            char name[512] = {};
            glGetProgramResourceName(program, memberInterface, (GLuint)i, sizeof(name), nullptr, name);
            layout.offsets[name] = values[1];
        }
        layout.valid = true;
    }
    glDeleteShader(shader);
    glDeleteProgram(program);
    return layout;
}

::testing::AssertionResult MatchesRecord(const BlockLayout& layout, size_t recordSize,
                                         const std::vector<std::pair<std::string, size_t>>& members, bool exactSize)
{
    if (!layout.valid)
        return ::testing::AssertionFailure() << "the block did not compile: " << layout.error;
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    bool ok = true;
    std::string detail;
    // Rounds up to whole 16-byte rows: 308 gives 323 / 16 = 20 rows, or 320 bytes, and 320 stays
    // 320.
    size_t expectedSize = exactSize ? recordSize : (recordSize + 15) / 16 * 16;
    if (layout.size != (int)expectedSize)
    {
        ok = false;
        detail += "block size " + std::to_string(layout.size) + ", record size " + std::to_string(recordSize) +
                  (exactSize ? "" : " (" + std::to_string(expectedSize) + " in 16-byte rows)") + "\n";
    }
    // Mismatches are collected instead of stopping at the first, so one run lists them together.
    for (const auto& [name, offset] : members)
    {
        auto it = layout.offsets.find(name);
        if (it == layout.offsets.end())
        {
            ok = false;
            detail += "member " + name + " not found in the block\n";
        }
        else if (it->second != (int)offset)
        {
            ok = false;
            detail += "member " + name + ": GL offset " + std::to_string(it->second) + ", C++ offset " +
                      std::to_string(offset) + "\n";
        }
    }
    if (ok)
        return result;
    return ::testing::AssertionFailure() << detail;
}
} // namespace orvel::test
