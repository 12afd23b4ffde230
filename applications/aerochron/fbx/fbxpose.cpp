/*
 * Keeps a pose's matrices in a flat list, one entry per node, where the index is the position;
 * entries are appended or overwritten in place, so an index once returned keeps naming the same
 * node.
 */
#include "applications/aerochron/fbx/fbxpose.h"

namespace orvel::fbx
{
int Pose::Add(Node* node, const AMatrix& matrix, bool localMatrix)
{
    if (!node)
        return -1;
    // Searching first is what keeps a node to one entry; the cost grows with the pose.
    const int existing = Find(node);
    if (existing >= 0)
    {
        entries[(size_t)existing].matrix = matrix;
        entries[(size_t)existing].local = localMatrix;
        return existing;
    }
    entries.push_back(Entry{node, matrix, localMatrix});
    return (int)entries.size() - 1;
}

Node* Pose::GetNode(int index) const
{
    return index >= 0 && index < (int)entries.size() ? entries[(size_t)index].node : nullptr;
}

AMatrix Pose::GetMatrix(int index) const
{
    return index >= 0 && index < (int)entries.size() ? entries[(size_t)index].matrix : AMatrix();
}

bool Pose::IsLocalMatrix(int index) const
{
    return index >= 0 && index < (int)entries.size() && entries[(size_t)index].local;
}

int Pose::Find(const Node* node) const
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].node == node)
            return (int)i;
    return -1;
}
} // namespace orvel::fbx
