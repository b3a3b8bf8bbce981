/*
 * Holds the settings of the SAH cost model and folds all seven into one key.
 */
#include "bvh/Platform.h"

#include <cstring>

#include "bvh/Hash.h"

namespace FW {

namespace {

uint32_t floatBits(float value) {
    uint32_t bits;
    // Copies the bit pattern, since a conversion to integer would make 1.0 and 1.5 the same word.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

Platform::Platform(const std::string& name_, float sahNodeCost_, float sahTriangleCost_, int triangleBatchSize_,
                   int nodeBatchSize_, int minLeafSize_, int maxLeafSize_)
    : name(name_),
      sahNodeCost(sahNodeCost_),
      sahTriangleCost(sahTriangleCost_),
      triangleBatchSize(triangleBatchSize_),
      nodeBatchSize(nodeBatchSize_),
      minLeafSize(minLeafSize_),
      maxLeafSize(maxLeafSize_) {}

uint32_t Platform::computeHash() const {
    // One fold takes four words, so the integers go first and their hash joins the name and costs.
    uint32_t settings = combineHash(uint32_t(triangleBatchSize), uint32_t(nodeBatchSize), uint32_t(minLeafSize),
                                    uint32_t(maxLeafSize));
    uint32_t nameHash = hashBuffer(name.data(), int(name.size()));
    return combineHash(nameHash, floatBits(sahNodeCost), floatBits(sahTriangleCost), settings);
}

}  // namespace FW
