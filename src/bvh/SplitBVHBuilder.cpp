#include "bvh/SplitBVHBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bvh/Sort.h"
#include "bvh/TriangleSoup.h"

namespace FW {

namespace {

// A point or an axis-parallel segment (at most one non-zero extent), or an
// inverted box. NaN extents count as not degenerate.
bool isDegenerate(const AABB& box)
{
    glm::vec3 e = box.extent();
    if (e.x < 0.0f || e.y < 0.0f || e.z < 0.0f)
        return true;
    float largest = std::max(std::max(e.x, e.y), e.z);
    return e.x + e.y + e.z == largest;
}

// A bin coordinate clamped to [0, last] and truncated; NaN gives bin 0.
int clampedBin(float coordinate, int last)
{
    if (!(coordinate > 0.0f))
        return 0;
    if (coordinate >= float(last))
        return last;
    return int(coordinate);
}

// Cuts the part `refBounds` of the triangle (v0, v1, v2) at the plane
// axis = pos: every vertex goes to its side(s), every edge crossing the plane
// strictly adds the crossing point to both, and each side is clipped to the
// plane and to the part it came from.
__attribute__((always_inline)) inline void splitTriangle(const glm::vec3 vertices[3], const FW::AABB& refBounds,
                                                          int axis, float pos, FW::AABB& left, FW::AABB& right)
{
    left = FW::AABB();
    right = FW::AABB();
    // Edges from the third vertex to the first, the first to the second and
    // the second to the third.
    for (int i = 0; i < 3; ++i) {
        const glm::vec3& v0 = vertices[(i + 2) % 3];
        const glm::vec3& v1 = vertices[i];
        const float p0 = axisValue(v0, axis);
        const float p1 = axisValue(v1, axis);
        if (p0 <= pos)
            left.grow(v0);
        if (p0 >= pos)
            right.grow(v0);
        if ((p0 < pos && p1 > pos) || (p0 > pos && p1 < pos)) {
            const float t = glm::clamp((pos - p0) / (p1 - p0), 0.0f, 1.0f);
            const glm::vec3 crossing = v1 * t + v0 * (1.0f - t);
            left.grow(crossing);
            right.grow(crossing);
        }
    }
    setAxisValue(left.max, axis, pos);
    setAxisValue(right.min, axis, pos);
    left.intersect(refBounds);
    right.intersect(refBounds);
}

// Twice the centre along `axis`; ties go to the lower triangle index.
inline bool centreBefore(const FW::AABB& boxA, int triangleA, const FW::AABB& boxB, int triangleB, int axis)
{
    const float ca = axisValue(boxA.min, axis) + axisValue(boxA.max, axis);
    const float cb = axisValue(boxB.min, axis) + axisValue(boxB.max, axis);
    return ca < cb || (ca == cb && triangleA < triangleB);
}

}  // namespace

SplitBVHBuilder::SplitBVHBuilder(BVH& bvh_, const BVH::BuildParams& params_)
    : bvh(bvh_), platform(bvh_.platform), params(params_)
{
}

// ---- the whole build --------------------------------------------------------

BVHNode* SplitBVHBuilder::run()
{
    const TriangleSoup& soup = *bvh.scene;
    const int n = soup.triangleCount();

    NodeSpec rootSpec;
    referenceStack.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        Reference& ref = referenceStack[size_t(i)];
        ref.triangleIndex = i;
        ref.bounds = AABB();
        const glm::ivec3& vertices = soup.vertexIndices[size_t(i)];
        for (int k = 0; k < 3; ++k)
            ref.bounds.grow(soup.positions[size_t(vertices[k])]);
        rootSpec.bounds.grow(ref.bounds);
    }
    rootSpec.referenceCount = n;

    minOverlap = n > 0 ? rootSpec.bounds.area() * params.splitAlpha : 0.0f;
    rightBounds.resize(size_t(std::max(n, numSpatialBins) - 1));
    rightBounds.shrink_to_fit();
    // Duplicates from spatial splits grow the stack; reserving avoids most regrowth.
    referenceStack.reserve(size_t(n) + size_t(n) / 2 + 16);

    numDuplicates = 0;
    lastProgressPrint = std::chrono::steady_clock::now();

    BVHNode* root = buildNode(rootSpec, 0, 0.0f, 1.0f);

    bvh.triangleIndices.shrink_to_fit();
    if (params.enablePrints) {
        std::printf("SplitBVHBuilder: progress %.0f%%, duplicates %.0f%%\n", 100.0f, duplicatePercentage());
        std::fflush(stdout);
    }
    return root;
}

float SplitBVHBuilder::duplicatePercentage() const
{
    int n = bvh.scene->triangleCount();
    return n > 0 ? float(numDuplicates) / float(n) * 100.0f : 0.0f;
}

void SplitBVHBuilder::printProgressIfDue(float progress)
{
    if (!params.enablePrints)
        return;
    auto now = std::chrono::steady_clock::now();
    if (std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastProgressPrint).count() > progressIntervalNs) {
        std::printf("SplitBVHBuilder: progress %.0f%%, duplicates %.0f%%\r", progress * 100.0f, duplicatePercentage());
        std::fflush(stdout);
        lastProgressPrint = now;
    }
}

// ---- one node ---------------------------------------------------------------

BVHNode* SplitBVHBuilder::buildNode(NodeSpec spec, int level, float progressStart, float progressEnd)
{
    printProgressIfDue(progressStart);
    removeDegenerateReferences(spec);

    if (spec.referenceCount <= platform.minLeafSize || level >= BVH::maxDepth)
        return createLeaf(spec);

    const float area = spec.bounds.area();
    const float leafSAH = area * platform.triangleCost(spec.referenceCount);
    const float nodeSAH = area * platform.nodeCost(2);

    ObjectSplit object = findObjectSplit(spec, nodeSAH);
    SpatialSplit spatial;
    if (level < maxSpatialDepth) {
        AABB overlap = object.leftBounds;
        overlap.intersect(object.rightBounds);
        if (overlap.area() >= minOverlap)
            spatial = findSpatialSplit(spec, nodeSAH);
    }

    float minSAH;
    const float splitSAH = spatial.sah < object.sah ? spatial.sah : object.sah;
    if (leafSAH <= splitSAH) {
        if (spec.referenceCount <= platform.maxLeafSize)
            return createLeaf(spec);
        minSAH = leafSAH;
    } else {
        minSAH = splitSAH;
    }

    NodeSpec left, right;
    bool split = false;
    if (minSAH == spatial.sah) {
        performSpatialSplit(left, right, spec, spatial);
        split = left.referenceCount > 0 && right.referenceCount > 0;
    }
    if (!split)
        performObjectSplit(left, right, spec, object);

    numDuplicates += left.referenceCount + right.referenceCount - spec.referenceCount;
    const float r = float(right.referenceCount) / float(left.referenceCount + right.referenceCount);
    const float progressMid = progressStart * (1.0f - r) + progressEnd * r;

    // The right side's references lie on top of the stack, so it goes first.
    BVHNode* rightNode = buildNode(right, level + 1, progressStart, progressMid);
    BVHNode* leftNode = buildNode(left, level + 1, progressMid, progressEnd);
    return new InnerNode(spec.bounds, leftNode, rightNode);
}

void SplitBVHBuilder::removeDegenerateReferences(NodeSpec& spec)
{
    const int bottom = int(referenceStack.size()) - spec.referenceCount;
    for (int i = int(referenceStack.size()) - 1; i >= bottom; --i) {
        if (isDegenerate(referenceStack[size_t(i)].bounds)) {
            referenceStack[size_t(i)] = referenceStack.back();
            referenceStack.pop_back();
        }
    }
    spec.referenceCount = int(referenceStack.size()) - bottom;
}

BVHNode* SplitBVHBuilder::createLeaf(const NodeSpec& spec)
{
    std::vector<int>& indices = bvh.triangleIndices;
    for (int i = 0; i < spec.referenceCount; ++i) {
        indices.push_back(referenceStack.back().triangleIndex);
        referenceStack.pop_back();
    }
    const int end = int(indices.size());
    return new LeafNode(spec.bounds, end - spec.referenceCount, end);
}

// ---- sorting ----------------------------------------------------------------

bool SplitBVHBuilder::lessOnSortAxis(int idxA, int idxB) const
{
    const Reference& a = referenceStack[size_t(idxA)];
    const Reference& b = referenceStack[size_t(idxB)];
    return centreBefore(a.bounds, a.triangleIndex, b.bounds, b.triangleIndex, sortDimension);
}

bool SplitBVHBuilder::sortCompare(void* data, int idxA, int idxB)
{
    return static_cast<const SplitBVHBuilder*>(data)->lessOnSortAxis(idxA, idxB);
}

void SplitBVHBuilder::sortSwap(void* data, int idxA, int idxB)
{
    std::vector<Reference>& stack = static_cast<SplitBVHBuilder*>(data)->referenceStack;
    std::swap(stack[size_t(idxA)], stack[size_t(idxB)]);
}

namespace {

// The same comparisons as sortCompare with the axis fixed at compile time and
// everything inlined: sorting is the builder's hottest path.
template <int Axis, class Reference>
void sortOnAxis(Reference* refs, int start, int end)
{
    sortRange(
        start, end,
        [refs](int a, int b) {
            const float ca = refs[a].bounds.min[Axis] + refs[a].bounds.max[Axis];
            const float cb = refs[b].bounds.min[Axis] + refs[b].bounds.max[Axis];
            return ca < cb || (ca == cb && refs[a].triangleIndex < refs[b].triangleIndex);
        },
        [refs](int a, int b) { std::swap(refs[a], refs[b]); });
}

}  // namespace

void SplitBVHBuilder::sortNodeReferences(const NodeSpec& spec)
{
    referencesSortedOnAxis = sortDimension;
    const int end = int(referenceStack.size());
    const int start = end - spec.referenceCount;
    Reference* refs = referenceStack.data();
    switch (sortDimension) {
    case 0: sortOnAxis<0>(refs, start, end); break;
    case 1: sortOnAxis<1>(refs, start, end); break;
    default: sortOnAxis<2>(refs, start, end); break;
    }
}

// ---- object splits ----------------------------------------------------------

SplitBVHBuilder::ObjectSplit SplitBVHBuilder::findObjectSplit(const NodeSpec& spec, float nodeSAH)
{
    ObjectSplit result;
    const int n = spec.referenceCount;
    const Reference* refs = referenceStack.data() + (referenceStack.size() - size_t(n));
    float bestTieBreak = FLT_MAX;

    for (sortDimension = 0; sortDimension < 3; ++sortDimension) {
        sortNodeReferences(spec);

        AABB rightBox;
        for (int i = n - 1; i > 0; --i) {
            rightBox.grow(refs[i].bounds);
            rightBounds[size_t(i - 1)] = rightBox;
        }

        AABB leftBox;
        for (int i = 1; i < n; ++i) {
            leftBox.grow(refs[i - 1].bounds);
            const AABB& rightOfI = rightBounds[size_t(i - 1)];
            const float sah = nodeSAH + leftBox.area() * platform.triangleCost(i) +
                              rightOfI.area() * platform.triangleCost(n - i);
            // Among equal costs the uneven split wins: sqrt(i) + sqrt(n - i) is smaller.
            const float tieBreak = std::sqrt(float(i)) + std::sqrt(float(n - i));
            if (sah < result.sah || (sah == result.sah && tieBreak < bestTieBreak)) {
                result.sah = sah;
                result.axis = sortDimension;
                result.leftCount = i;
                result.leftBounds = leftBox;
                result.rightBounds = rightOfI;
                bestTieBreak = tieBreak;
            }
        }
    }
    return result;
}

void SplitBVHBuilder::performObjectSplit(NodeSpec& left, NodeSpec& right, const NodeSpec& spec,
                                         const ObjectSplit& split)
{
    // findObjectSplit sorted the axes in order, so unless a spatial split was
    // tried since, the references are still in their order on the last axis.
    sortDimension = split.axis;
    if (referencesSortedOnAxis != split.axis)
        sortNodeReferences(spec);

    left.referenceCount = split.leftCount;
    right.referenceCount = spec.referenceCount - split.leftCount;
    // Pieces of one triangle can tie exactly in the sort, and the sort may
    // order ties differently each time: take each side's box from the
    // references it really got, so it always contains them.
    const Reference* refs = referenceStack.data() + (referenceStack.size() - size_t(spec.referenceCount));
    left.bounds = AABB();
    right.bounds = AABB();
    for (int i = 0; i < spec.referenceCount; ++i)
        (i < split.leftCount ? left.bounds : right.bounds).grow(refs[i].bounds);
}

// ---- spatial splits ---------------------------------------------------------

SplitBVHBuilder::SpatialSplit SplitBVHBuilder::findSpatialSplit(const NodeSpec& spec, float nodeSAH)
{
    const glm::vec3 origin = spec.bounds.min;
    const glm::vec3 binSize = (spec.bounds.max - origin) * (1.0f / float(numSpatialBins));
    const glm::vec3 invBinSize = 1.0f / binSize;

    for (auto& axisBins : bins)
        for (SpatialBin& bin : axisBins)
            bin = SpatialBin();
    binReferences(spec, origin, binSize, invBinSize);

    SpatialSplit best;
    for (int axis = 0; axis < 3; ++axis) {
        const SpatialBin* axisBins = bins[axis];
        AABB rightBox;
        for (int i = numSpatialBins - 1; i > 0; --i) {
            rightBox.grow(axisBins[i].bounds);
            rightBounds[size_t(i - 1)] = rightBox;
        }

        AABB leftBox;
        int leftNum = 0;
        int rightNum = spec.referenceCount;
        for (int i = 1; i < numSpatialBins; ++i) {
            leftBox.grow(axisBins[i - 1].bounds);
            leftNum += axisBins[i - 1].enter;
            rightNum -= axisBins[i - 1].exit;
            const float sah = nodeSAH + leftBox.area() * platform.triangleCost(leftNum) +
                              rightBounds[size_t(i - 1)].area() * platform.triangleCost(rightNum);
            if (sah < best.sah) {
                best.sah = sah;
                best.axis = axis;
                best.position = origin[axis] + binSize[axis] * float(i);
            }
        }
    }
    return best;
}

// Chops every reference of the node at the bin planes it crosses, on each
// axis, and counts where it enters and leaves.
void SplitBVHBuilder::binReferences(const NodeSpec& spec, const glm::vec3& origin, const glm::vec3& binSize,
                                    const glm::vec3& invBinSize)
{
    const int last = numSpatialBins - 1;
    for (size_t r = referenceStack.size() - size_t(spec.referenceCount); r < referenceStack.size(); ++r) {
        const Reference& ref = referenceStack[r];
        glm::vec3 vertices[3];
        triangleVertices(ref.triangleIndex, vertices);
        for (int axis = 0; axis < 3; ++axis) {
            const float originOnAxis = axisValue(origin, axis);
            const float binSizeOnAxis = axisValue(binSize, axis);
            const float invBinSizeOnAxis = axisValue(invBinSize, axis);
            const int firstBin = clampedBin((axisValue(ref.bounds.min, axis) - originOnAxis) * invBinSizeOnAxis, last);
            const int lastBin = std::max(
                firstBin, clampedBin((axisValue(ref.bounds.max, axis) - originOnAxis) * invBinSizeOnAxis, last));

            SpatialBin* axisBins = bins[axis];
            FW::AABB current = ref.bounds;
            for (int i = firstBin; i < lastBin; ++i) {
                FW::AABB leftPart, rightPart;
                splitTriangle(vertices, current, axis, originOnAxis + binSizeOnAxis * float(i + 1), leftPart, rightPart);
                axisBins[i].bounds.grow(leftPart);
                current = rightPart;
            }
            axisBins[lastBin].bounds.grow(current);
            axisBins[firstBin].enter++;
            axisBins[lastBin].exit++;
        }
    }
}

void SplitBVHBuilder::triangleVertices(int triangleIndex, glm::vec3 vertices[3]) const
{
    const TriangleSoup& soup = *bvh.scene;
    const glm::ivec3& indices = soup.vertexIndices[size_t(triangleIndex)];
    for (int k = 0; k < 3; ++k)
        vertices[k] = soup.positions[size_t(indices[k])];
}

void SplitBVHBuilder::splitReference(Reference& left, Reference& right, const Reference& ref, int axis,
                                     float pos) const
{
    left.triangleIndex = right.triangleIndex = ref.triangleIndex;
    glm::vec3 vertices[3];
    triangleVertices(ref.triangleIndex, vertices);
    splitTriangle(vertices, ref.bounds, axis, pos, left.bounds, right.bounds);
}

void SplitBVHBuilder::performSpatialSplit(NodeSpec& left, NodeSpec& right, const NodeSpec& spec,
                                          const SpatialSplit& split)
{
    std::vector<Reference>& refs = referenceStack;
    const int axis = split.axis;
    referencesSortedOnAxis = -1;
    const int leftStart = int(refs.size()) - spec.referenceCount;
    int leftEnd = leftStart;
    int rightStart = int(refs.size());
    left.bounds = AABB();
    right.bounds = AABB();

    // References wholly on one side of the plane.
    for (int i = leftEnd; i < rightStart;) {
        if (split.position >= axisValue(refs[size_t(i)].bounds.max, axis)) {
            left.bounds.grow(refs[size_t(i)].bounds);
            std::swap(refs[size_t(i)], refs[size_t(leftEnd++)]);
            ++i;
        } else if (axisValue(refs[size_t(i)].bounds.min, axis) >= split.position) {
            right.bounds.grow(refs[size_t(i)].bounds);
            std::swap(refs[size_t(i)], refs[size_t(--rightStart)]);
        } else {
            ++i;
        }
    }

    // Straddling references: move wholly left, wholly right, or cut in two,
    // whichever costs least.
    while (leftEnd < rightStart) {
        Reference lref, rref;
        splitReference(lref, rref, refs[size_t(leftEnd)], axis, split.position);
        const AABB& whole = refs[size_t(leftEnd)].bounds;
        const int lc = leftEnd - leftStart;
        const int rc = int(refs.size()) - rightStart;

        const float unsplitLeft =
            (left.bounds + whole).area() * platform.triangleCost(lc + 1) + right.bounds.area() * platform.triangleCost(rc);
        const float unsplitRight =
            left.bounds.area() * platform.triangleCost(lc) + (right.bounds + whole).area() * platform.triangleCost(rc + 1);
        const float duplicate = (left.bounds + lref.bounds).area() * platform.triangleCost(lc + 1) +
                                (right.bounds + rref.bounds).area() * platform.triangleCost(rc + 1);
        const float cheapestOther = duplicate < unsplitRight ? duplicate : unsplitRight;

        if (unsplitLeft <= cheapestOther) {
            left.bounds.grow(whole);
            ++leftEnd;
        } else if (cheapestOther == unsplitRight) {
            right.bounds.grow(whole);
            --rightStart;
            std::swap(refs[size_t(leftEnd)], refs[size_t(rightStart)]);
        } else {
            left.bounds.grow(lref.bounds);
            right.bounds.grow(rref.bounds);
            refs[size_t(leftEnd++)] = lref;
            refs.push_back(rref);
        }
    }

    left.referenceCount = leftEnd - leftStart;
    right.referenceCount = int(refs.size()) - rightStart;
}

}  // namespace FW
