#pragma once
// Checks that a C++ record has the layout a shader sees: compiles a GLSL block declaration in a compute
// shader and reads each member's offset and the block's size as OpenGL reports them, to compare with
// offsetof and sizeof. Needs a current OpenGL 4.3+ context (GLTest gives one).
//
//   auto layout = orvel::test::GetBlockLayout(
//       "layout(std140) uniform CloudConstants { vec3 cloudScales; float interpolation; };", "CloudConstants");
//   EXPECT_TRUE(orvel::test::MatchesRecord(layout, sizeof(CloudConstants),
//       {{"cloudScales", offsetof(CloudConstants, cloudScales)}, {"interpolation", offsetof(...)}}));
//
// std140 uniform blocks and std430 storage blocks report every member, used or not. Member names are as
// OpenGL gives them: "name", "array[0]", "structMember.field"; with an instance name, "Block.name".
#include <gtest/gtest.h>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvel::test
{
struct BlockLayout
{
    bool valid = false;
    std::string error;                  // the compile or link log when not valid
    int size = -1;                      // GL_BUFFER_DATA_SIZE of the block
    std::map<std::string, int> offsets; // member name -> byte offset
};

// `declaration` holds the block (and any structs it uses); `blockName` is the block's name. Storage blocks
// (declared "buffer") are found as storage blocks, uniform blocks as uniform blocks.
BlockLayout GetBlockLayout(const std::string& declaration, const std::string& blockName);

// Every listed member has the given offset, and the block's size is sizeof rounded up to 16 (the size of a
// std140 block is a whole number of 16-byte rows; pass `exactSize` for std430 records).
::testing::AssertionResult MatchesRecord(const BlockLayout& layout, size_t recordSize,
                                         const std::vector<std::pair<std::string, size_t>>& members,
                                         bool exactSize = false);
} // namespace orvel::test
