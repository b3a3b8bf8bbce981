#pragma once
// The SAH cost model of the BVH builder: node and triangle costs, batching and
// leaf-size limits.
#include <cstdint>
#include <string>

namespace FW {

class Platform {
public:
    Platform() = default;
    Platform(const std::string& name, float sahNodeCost, float sahTriangleCost, int triangleBatchSize,
             int nodeBatchSize, int minLeafSize, int maxLeafSize);

    // Cost of n triangles / n child nodes, rounded up to whole batches.
    float triangleCost(int n) const { return float(roundToBatch(n, triangleBatchSize)) * sahTriangleCost; }
    float nodeCost(int n) const { return float(roundToBatch(n, nodeBatchSize)) * sahNodeCost; }
    float cost(int childNodes, int triangles) const { return nodeCost(childNodes) + triangleCost(triangles); }

    // Key of the settings, part of the BVH cache file name.
    uint32_t computeHash() const;

    std::string name = "Default";
    float sahNodeCost = 1.0f;
    float sahTriangleCost = 1.0f;
    int triangleBatchSize = 1;
    int nodeBatchSize = 1;
    int minLeafSize = 1;
    int maxLeafSize = 0x7FFFFFF;

private:
    static int roundToBatch(int n, int batch) { return (n + batch - 1) / batch * batch; }
};

}  // namespace FW
