#pragma once
// Poses: a matrix per node, saved with the scene. A bind pose holds the global matrices of a skin's nodes at
// binding time; another pose (a rest pose) may hold local matrices, flagged per entry.
#include "applications/aerochron/fbx/fbxobject.h"
#include <vector>

namespace orvel::fbx
{
class Node;

class Pose : public Object
{
    ORVEL_FBX_OBJECT(Pose)

public:
    void SetIsBindPose(bool bind) { bindPose = bind; }
    bool IsBindPose() const { return bindPose; }

    // Adds the node's matrix and returns its index; a node already in the pose gets the new matrix and keeps
    // its index. -1 for a null node.
    int Add(Node* node, const AMatrix& matrix, bool localMatrix = false);
    int GetCount() const { return (int)entries.size(); }
    // Null, the identity and false outside the range.
    Node* GetNode(int index) const;
    AMatrix GetMatrix(int index) const;
    bool IsLocalMatrix(int index) const;
    // The index of the node's entry, or -1.
    int Find(const Node* node) const;

protected:
    Pose(Manager& m, const char* n) : Object(m, n) {}

private:
    struct Entry
    {
        Node* node;
        AMatrix matrix;
        bool local;
    };
    bool bindPose = false;
    std::vector<Entry> entries;
};
} // namespace orvel::fbx
