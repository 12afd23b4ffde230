#pragma once
// Reading an exported file back, as others read it: assimp, and our own importer through a provider. Both
// check that the file holds one mesh of the given triangles (corner positions in metres, in order) under the
// node "realroot" with the red "Polygon Material", Z up and in centimetres, "realroot" taking metres to
// centimetres.
#include <gtest/gtest.h>

#include "applications/aerochron/fbx/fbxsceneprovider.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace orvel::test
{
using Triangle = std::array<std::array<float, 3>, 3>;

// assimp: the metadata, the material, and the corners placed by the node tree at 100 times their metres
// (relative 1e-6 of the largest coordinate).
inline void ExpectAssimpReadsBack(const std::string& path, const std::vector<Triangle>& triangles)
{
    Assimp::Importer importer;
    const aiScene* s = importer.ReadFile(path, aiProcess_ValidateDataStructure);
    ASSERT_NE(s, nullptr) << importer.GetErrorString();
    ASSERT_EQ(s->mNumMeshes, 1u);
    const aiMesh* m = s->mMeshes[0];
    ASSERT_EQ(m->mNumFaces, triangles.size());
    int up = 0;
    EXPECT_TRUE(s->mMetaData->Get("UpAxis", up));
    EXPECT_EQ(up, 2);
    double unitD = 0.0;
    float unitF = 0.0f;
    EXPECT_TRUE(s->mMetaData->Get("UnitScaleFactor", unitD) || s->mMetaData->Get("UnitScaleFactor", unitF));
    EXPECT_EQ(unitD + double(unitF), 1.0);
    aiString materialName;
    aiColor3D diffuse;
    const aiMaterial* material = s->mMaterials[m->mMaterialIndex];
    EXPECT_EQ(material->Get(AI_MATKEY_NAME, materialName), aiReturn_SUCCESS);
    EXPECT_STREQ(materialName.C_Str(), "Polygon Material");
    EXPECT_EQ(material->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse), aiReturn_SUCCESS);
    EXPECT_TRUE(diffuse == aiColor3D(1, 0, 0)) << diffuse.r << " " << diffuse.g << " " << diffuse.b;

    std::vector<const aiNode*> pending{s->mRootNode};
    const aiNode* holder = nullptr;
    while (!pending.empty())
    {
        const aiNode* n = pending.back();
        pending.pop_back();
        if (n->mNumMeshes > 0)
            holder = n;
        pending.insert(pending.end(), n->mChildren, n->mChildren + n->mNumChildren);
    }
    ASSERT_NE(holder, nullptr);
    EXPECT_STREQ(holder->mName.C_Str(), "realroot");
    aiMatrix4x4 world;
    for (const aiNode* n = holder; n; n = n->mParent)
        world = n->mTransformation * world;
    float largest = 0.0f;
    for (const Triangle& t : triangles)
        for (const auto& p : t)
            for (float v : p)
                largest = std::max(largest, std::abs(100.0f * v));
    for (unsigned f = 0; f < m->mNumFaces; ++f)
    {
        ASSERT_EQ(m->mFaces[f].mNumIndices, 3u);
        for (unsigned c = 0; c < 3; ++c)
        {
            const aiVector3D p = world * m->mVertices[m->mFaces[f].mIndices[c]];
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(p[a], 100.0f * triangles[f][c][size_t(a)], 1e-6 * largest) << f << " " << c << " " << a;
        }
    }
}

// Our importer: the scene stays in centimetres and unrotated, "realroot" scales by 100, and its mesh holds the
// same triangles in the exported numbers.
inline void ExpectImporterReadsBack(const std::string& path, const std::vector<Triangle>& triangles)
{
    fbx::FbxSceneProvider provider;
    scene::Scene editor;
    scene::Object* object = editor.AddObject();
    testing::internal::CaptureStdout();
    const bool loaded = provider.Load(object, path.c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    fbx::Scene* read = provider.GetFbxScene(object);
    EXPECT_EQ(read->GetGlobalSettings().GetSystemUnit(), fbx::SystemUnit::cm);
    const fbx::Node* realRoot = read->FindMember<fbx::Node>("realroot");
    ASSERT_NE(realRoot, nullptr);
    const fbx::AMatrix global = realRoot->EvaluateGlobalTransform();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(global.Get(r, c), r == c ? (r == 3 ? 1.0 : 100.0) : 0.0, 1e-9) << r << " " << c;
    const fbx::Mesh* mesh = realRoot->GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetPolygonCount(), int(triangles.size()));
    for (int f = 0; f < mesh->GetPolygonCount(); ++f)
        for (int c = 0; c < 3; ++c)
        {
            const fbx::Vector4 p = mesh->GetControlPointAt(mesh->GetPolygonVertex(f, c));
            for (int a = 0; a < 3; ++a)
                EXPECT_EQ(p[a], triangles[size_t(f)][size_t(c)][size_t(a)]) << f << " " << c << " " << a;
        }
}

// The triangles of a render mesh's interleaved vertices (8 floats each, position first) and indices.
inline std::vector<Triangle> TrianglesOf(const std::vector<float>& vertices, const std::vector<uint32_t>& indices)
{
    std::vector<Triangle> out(indices.size() / 3);
    for (size_t i = 0; i < out.size() * 3; ++i)
        for (size_t a = 0; a < 3; ++a)
            out[i / 3][i % 3][a] = vertices[8 * indices[i] + a];
    return out;
}
} // namespace orvel::test
