/*
 * Turns the hierarchy of one triangle soup into three byte arrays, either by reading them from a
 * cache file or by flattening a built tree. Construction runs init, which tries the file first and
 * builds only if that fails; rebuildWithOffsets later moves the arrays to their place in the
 * scene. Slot numbers tie the arrays together: a leaf record holds a slot range, and each slot has
 * one entry in triWoop and one in triIndex. In memory the arrays carry slotOffset and
 * triangleOffset but the file does not, so loading adds them and serialise subtracts them on
 * copies.
 */
#include "bvh/SerialisedBVH.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <utility>

#include "bvh/BvhNodeRecord.h"
#include "bvh/Hash.h"
#include "bvh/TriangleSoup.h"
#include "scene/AtomicFileWriter.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "BVH cache files and device records are little-endian"
#endif

namespace {

// ---- records in byte arrays -------------------------------------------------

BvhNodeRecord readNodeRecord(const std::vector<unsigned char>& nodes, size_t index) {
    BvhNodeRecord record;
    std::memcpy(&record, nodes.data() + index * sizeof(BvhNodeRecord), sizeof record);
    return record;
}

void writeNodeRecord(std::vector<unsigned char>& nodes, size_t index, const BvhNodeRecord& record) {
    std::memcpy(nodes.data() + index * sizeof(BvhNodeRecord), &record, sizeof record);
}

// In an inner node, a non-negative link is the index of an inner record and a negative one the
// complement of a leaf's index: leaf record 5 is linked as ~5 = -6, and ~-6 gives 5 again.
BvhNodeRecord innerRecord(const FW::AABB& box0, int32_t link0, const FW::AABB& box1, int32_t link1) {
    BvhNodeRecord r;
    r.child0MinX = box0.min.x;
    r.child0MaxX = box0.max.x;
    r.child0MinY = box0.min.y;
    r.child0MaxY = box0.max.y;
    r.child1MinX = box1.min.x;
    r.child1MaxX = box1.max.x;
    r.child1MinY = box1.min.y;
    r.child1MaxY = box1.max.y;
    r.child0MinZ = box0.min.z;
    r.child0MaxZ = box0.max.z;
    r.child1MinZ = box1.min.z;
    r.child1MaxZ = box1.max.z;
    r.child0 = link0;
    r.child1 = link1;
    return r;
}

// A leaf reuses the two link fields for its slots, from firstSlot up to but not including endSlot.
// Nothing in the record marks it as a leaf; only the sign of the parent's link does, so a reader
// has to come through the parent.
BvhNodeRecord leafRecord(const FW::AABB& bounds, int32_t firstSlot, int32_t endSlot) {
    return innerRecord(bounds, firstSlot, bounds, endSlot);
}

// 65 records of 64 bytes take 4160 bytes, which a multiple of 4096 rounds up to 8192; a value that
// is already a multiple stays as it is.
size_t roundUp(size_t value, size_t multiple) { return (value + multiple - 1) / multiple * multiple; }

uint32_t floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Calls visit(recordIndex) for every leaf record reachable from the root.
// The node array must hold a valid tree.
template <class Visit>
void forEachLeafRecord(const std::vector<unsigned char>& nodes, Visit visit) {
    // Record 0 is read without a further check, so an empty array has to stop here.
    if (nodes.empty()) return;
    std::vector<int32_t> pending{0};
    while (!pending.empty()) {
        BvhNodeRecord record = readNodeRecord(nodes, size_t(pending.back()));
        pending.pop_back();
        for (int32_t link : {record.child0, record.child1}) {
            // The walk itself does not read leaf records, whose fields are slots and not links, so
            // visit may overwrite the record it is given.
            if (link < 0)
                visit(size_t(~link));
            else
                pending.push_back(link);
        }
    }
}

int32_t readIndex(const std::vector<unsigned char>& triIndex, size_t slot) {
    int32_t value;
    std::memcpy(&value, triIndex.data() + slot * 4, 4);
    return value;
}

void writeIndex(std::vector<unsigned char>& triIndex, size_t slot, int32_t value) {
    std::memcpy(triIndex.data() + slot * 4, &value, 4);
}

// ---- cache file validation --------------------------------------------------

// Walks the tree from record 0: every child inside the array and reached once,
// every leaf range inside the slots, no branch deeper than the builder makes
// (the traversal stack is sized for that). Returns the fault or null.
const char* findTreeFault(const std::vector<unsigned char>& nodes, int64_t slots) {
    const size_t records = nodes.size() / sizeof(BvhNodeRecord);
    std::vector<unsigned char> visited(records, 0);
    std::vector<std::pair<int32_t, int>> pending{{0, 0}};
    visited[0] = 1;
    while (!pending.empty()) {
        const auto [index, depth] = pending.back();
        pending.pop_back();
        BvhNodeRecord record = readNodeRecord(nodes, size_t(index));
        for (int32_t link : {record.child0, record.child1}) {
            // Widened so that the index is compared in 64 bits. A link of -1 decodes to 0, the
            // root, and fails the lower bound, as no node may have the root as its child.
            const int64_t child = link < 0 ? ~int64_t(link) : int64_t(link);
            if (child < 1 || child >= int64_t(records)) return "a child index lies outside the node array";
            if (visited[size_t(child)]) return "a node record is reached twice";
            // Marking a record before it is queued also ends the walk on a file whose links form a
            // loop.
            visited[size_t(child)] = 1;
            // A leaf may stand at maxDepth itself, but an inner node there would have children one
            // level further down, so it must lie above.
            if (depth + 1 > FW::BVH::maxDepth || (link >= 0 && depth + 1 >= FW::BVH::maxDepth))
                return "the hierarchy is deeper than the traversal allows";
            if (link >= 0) {
                pending.push_back({link, depth + 1});
                continue;
            }
            // Equal ends are accepted: an empty leaf is valid, and createNodeBasic makes one
            // beside a leaf root.
            BvhNodeRecord leaf = readNodeRecord(nodes, size_t(child));
            if (leaf.child0 < 0 || leaf.child0 > leaf.child1 || leaf.child1 > slots)
                return "a leaf range lies outside the slot arrays";
        }
    }
    return nullptr;
}

// Checks offset-free arrays read from a cache file against each other and
// against the soup. Returns the fault or null.
const char* findCacheFault(int32_t layout, int32_t expectedLayout, const std::vector<unsigned char>& nodes,
                           const std::vector<unsigned char>& triWoop, const std::vector<unsigned char>& triIndex,
                           int triangleCount) {
    if (layout != expectedLayout) return "unknown node layout";
    // Has to come before findTreeFault, which touches record 0 without asking whether there is
    // one.
    if (nodes.empty() || nodes.size() % SerialisedBVH::nodeArrayAlignment != 0)
        return "the node array is not a padded whole number of records";
    if (triWoop.size() % SerialisedBVH::woopRecordBytes != 0 || triIndex.size() % 4 != 0 ||
        triWoop.size() / SerialisedBVH::woopRecordBytes != triIndex.size() / 4)
        return "the Woop and triangle-index arrays do not hold the same slots";
    const int64_t slots = int64_t(triIndex.size() / 4);
    if (const char* fault = findTreeFault(nodes, slots)) return fault;
    for (int64_t slot = 0; slot < slots; ++slot) {
        int32_t triangle = readIndex(triIndex, size_t(slot));
        if (triangle < 0 || triangle >= triangleCount) return "a triangle index lies outside the soup";
    }
    return nullptr;
}

std::streamoff remainingBytes(std::ifstream& in) {
    const std::streamoff position = in.tellg();
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.seekg(position);
    return end - position;
}

void writeArray(std::ostream& out, const std::vector<unsigned char>& array) {
    const uint32_t size = uint32_t(array.size());
    out.write(reinterpret_cast<const char*>(&size), sizeof size);
    out.write(reinterpret_cast<const char*>(array.data()), std::streamsize(array.size()));
}

}  // namespace

// ---- construction -----------------------------------------------------------

SerialisedBVH::SerialisedBVH(const TriangleSoup* soup_)
    : bvh(new FW::BVH(soup_, FW::Platform("Default", 1.0f, 1.0f, 1, 1, 1, 0x7ffffff))), soup(soup_) {
    // Needs bvh and soup set, as the cache name is hashed from both. Both offsets are still zero
    // here, so the first arrays use the soup's own numbering.
    init(true);
}

SerialisedBVH::~SerialisedBVH() { delete bvh; }

// Covers the geometry and the settings, with splitAlpha taken bit for bit so that even its
// smallest change enters the hash. The offsets stay out, which keeps the file name the same
// wherever the piece is placed.
uint32_t SerialisedBVH::hash() const {
    return FW::combineHash(soup->hash(), bvh->platform.computeHash(),
                           FW::combineHash(floatBits(bvh->defaultBuildParams.splitAlpha)), uint32_t(layout));
}

std::string SerialisedBVH::cacheFileName() const { return cacheFileNameFor(hash()); }

std::string SerialisedBVH::cacheFileNameFor(uint32_t hash) { return std::to_string(hash) + ".dat"; }

void SerialisedBVH::init(bool buildIfMissing) {
    const std::string name = cacheFileName();
    if (loadCacheFile(name)) {
        shiftOffsets(slotOffset, triangleOffset);
        return;
    }
    // Uses the same parameters that hash() reads; other ones would store a tree under a name that
    // does not describe it.
    if (buildIfMissing && !bvh->root) bvh->build(bvh->defaultBuildParams);
    if (bvh->root) createArraysFromHierarchy();
}

void SerialisedBVH::rebuildWithOffsets(unsigned newSlotOffset, unsigned newTriangleOffset) {
    if (!bvh->root) {
        // Loaded from the cache: the arrays only move to the new offsets.
        shiftOffsets(int64_t(newSlotOffset) - slotOffset, int64_t(newTriangleOffset) - triangleOffset);
        // Stored only after the shift, which needs the old values to work out how far to move:
        // from slot 100 to slot 40 is -60.
        slotOffset = newSlotOffset;
        triangleOffset = newTriangleOffset;
        return;
    }
    // Set before init, because both of its paths read them: a loaded file is shifted by them and
    // createArraysFromHierarchy writes them in.
    slotOffset = newSlotOffset;
    triangleOffset = newTriangleOffset;
    init(false);
    writeCacheFile(cacheFileName());
}

void SerialisedBVH::createArraysFromHierarchy() {
    createNodeBasic(*bvh);
    createTriWoopBasic(*bvh);
    createTriIndexBasic(*bvh);
}

void SerialisedBVH::shiftOffsets(int64_t slotDelta, int64_t triangleDelta) {
    if (slotDelta != 0) {
        forEachLeafRecord(nodes, [&](size_t leaf) {
            BvhNodeRecord record = readNodeRecord(nodes, leaf);
            record.child0 = int32_t(record.child0 + slotDelta);
            record.child1 = int32_t(record.child1 + slotDelta);
            writeNodeRecord(nodes, leaf, record);
        });
    }
    if (triangleDelta != 0) {
        for (size_t slot = 0; slot < triIndex.size() / 4; ++slot)
            writeIndex(triIndex, slot, int32_t(readIndex(triIndex, slot) + triangleDelta));
    }
}

// ---- the three arrays -------------------------------------------------------

void SerialisedBVH::createNodeBasic(const FW::BVH& hierarchy) {
    const FW::BVHNode* root = hierarchy.root;
    if (root->isLeaf()) {
        // The traversal reads record 0 as an inner node: give a leaf root an
        // inner parent whose second child is an empty leaf.
        const auto* leaf = static_cast<const FW::LeafNode*>(root);
        // For a leaf of slots 0 to 3 at slotOffset 10, record 1 gets 10 to 13 and the empty record
        // 2 gets 13 to 13.
        const int32_t end = int32_t(slotOffset) + leaf->hi;
        nodes.assign(nodeArrayAlignment, 0);
        writeNodeRecord(nodes, 0, innerRecord(leaf->bounds, ~1, leaf->bounds, ~2));
        writeNodeRecord(nodes, 1, leafRecord(leaf->bounds, int32_t(slotOffset) + leaf->lo, end));
        writeNodeRecord(nodes, 2, leafRecord(leaf->bounds, end, end));
        return;
    }

    const size_t records = size_t(root->getSubtreeSize(FW::NodeCount));
    nodes.assign(roundUp(records * nodeRecordBytes, nodeArrayAlignment), 0);

    std::vector<std::pair<const FW::BVHNode*, int32_t>> pending{{root, 0}};
    int32_t nextIndex = 1;
    while (!pending.empty()) {
        const auto [node, index] = pending.back();
        pending.pop_back();
        if (node->isLeaf()) {
            const auto* leaf = static_cast<const FW::LeafNode*>(node);
            writeNodeRecord(
                nodes, size_t(index),
                leafRecord(leaf->bounds, int32_t(slotOffset) + leaf->lo, int32_t(slotOffset) + leaf->hi));
            continue;
        }
        const FW::BVHNode* child0 = node->getChildNode(0);
        const FW::BVHNode* child1 = node->getChildNode(1);
        // Siblings get neighbouring records as soon as their parent is handled, so its links can
        // be written before the children are. The root's children are records 1 and 2; the second
        // is popped first, so if it is an inner node its own children become 3 and 4.
        const int32_t index0 = nextIndex++;
        const int32_t index1 = nextIndex++;
        pending.push_back({child0, index0});
        pending.push_back({child1, index1});
        writeNodeRecord(nodes, size_t(index),
                        innerRecord(child0->bounds, child0->isLeaf() ? ~index0 : index0, child1->bounds,
                                    child1->isLeaf() ? ~index1 : index1));
    }
}

void SerialisedBVH::createTriWoopBasic(const FW::BVH& hierarchy) {
    const size_t slots = hierarchy.triangleIndices.size();
    // woop fills 48 of a record's 64 bytes; the last 16 keep the zeros set here.
    triWoop.assign(slots * woopRecordBytes, 0);
    for (size_t slot = 0; slot < slots; ++slot) {
        woopifyTri(hierarchy, int(slot));
        std::memcpy(triWoop.data() + slot * woopRecordBytes, woop, sizeof woop);
    }
}

void SerialisedBVH::createTriIndexBasic(const FW::BVH& hierarchy) {
    const size_t slots = hierarchy.triangleIndices.size();
    triIndex.assign(slots * 4, 0);
    for (size_t slot = 0; slot < slots; ++slot)
        writeIndex(triIndex, slot, hierarchy.triangleIndices[slot] + int32_t(triangleOffset));
}

void SerialisedBVH::woopifyTri(const FW::BVH& hierarchy, int slot) {
    const TriangleSoup& triangles = *hierarchy.scene;
    const glm::ivec3 vertices = triangles.vertexIndices[size_t(hierarchy.triangleIndices[size_t(slot)])];
    // The corners are widened to double and narrowed only after the inversion, which loses less
    // precision on small triangles far from the origin.
    const glm::dvec3 p0(triangles.positions[size_t(vertices[0])]);
    const glm::dvec3 p1(triangles.positions[size_t(vertices[1])]);
    const glm::dvec3 p2(triangles.positions[size_t(vertices[2])]);

    // Columns: the two edges to p2, their cross product and p2 itself. The
    // inverse maps a point to its weights of p0 and p1 and its height.
    glm::dmat4 frame(glm::dvec4(p0 - p2, 0.0), glm::dvec4(p1 - p2, 0.0),
                     glm::dvec4(glm::cross(p0 - p2, p1 - p2), 0.0), glm::dvec4(p2, 1.0));
    const glm::mat4 inverse(glm::inverse(frame));
    const glm::mat4 rows = glm::transpose(inverse);
    // The offset of the height row is stored negated, so points on the triangle's plane satisfy
    // dot(xyz, point) = w. For p0 (1,0,5), p1 (0,1,5) and p2 (0,0,5) the row is (0,0,1,-5) and
    // woop[0] becomes (0,0,1,5).
    woop[0] = glm::vec4(glm::vec3(rows[2]), -rows[2].w);
    woop[1] = rows[0];
    woop[2] = rows[1];
}

// ---- the cache file ---------------------------------------------------------

void SerialisedBVH::serialise(std::ostream& out) const {
    // The file must not depend on where the object stands in the scene.
    std::vector<unsigned char> offsetFreeNodes = nodes;
    std::vector<unsigned char> offsetFreeIndices = triIndex;
    if (slotOffset != 0) {
        forEachLeafRecord(offsetFreeNodes, [&](size_t leaf) {
            BvhNodeRecord record = readNodeRecord(offsetFreeNodes, leaf);
            record.child0 -= int32_t(slotOffset);
            record.child1 -= int32_t(slotOffset);
            writeNodeRecord(offsetFreeNodes, leaf, record);
        });
    }
    for (size_t slot = 0; triangleOffset != 0 && slot < offsetFreeIndices.size() / 4; ++slot)
        writeIndex(offsetFreeIndices, slot, readIndex(offsetFreeIndices, slot) - int32_t(triangleOffset));

    // The layout comes first, then each array behind its byte count. One slot and one 4096-byte
    // node block make 4 + 4100 + 68 + 8 = 4180 bytes.
    out.write(reinterpret_cast<const char*>(&layout), sizeof layout);
    writeArray(out, offsetFreeNodes);
    writeArray(out, triWoop);
    writeArray(out, offsetFreeIndices);
}

bool SerialisedBVH::deSerialise(std::ifstream& in) {
    if (remainingBytes(in) < std::streamoff(sizeof layout)) return false;
    in.read(reinterpret_cast<char*>(&layout), sizeof layout);
    // The order must match serialise. Reading stops at the first array that fails, which leaves
    // the members part old and part new until loadCacheFile clears them.
    return readStreamToArray(in, nodes) && readStreamToArray(in, triWoop) && readStreamToArray(in, triIndex);
}

bool SerialisedBVH::loadCacheFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    // No file is the ordinary case before the first write, so it is not reported.
    if (!in) return false;

    const char* fault = nullptr;
    if (!deSerialise(in))
        fault = "the file is shorter than its arrays";
    else if (remainingBytes(in) != 0)
        fault = "the file is longer than its arrays";
    else
        fault = findCacheFault(layout, basicLayout, nodes, triWoop, triIndex, soup->triangleCount());
    if (!fault) return true;

    if (!cacheRejectionReported) {
        std::cerr << "SerialisedBVH::init(): ignoring the cache file \"" << name << "\": " << fault << std::endl;
        cacheRejectionReported = true;
    }
    // hash() includes layout, so a value left over from a rejected file would change the name
    // under which the arrays are cached later.
    layout = basicLayout;
    nodes.clear();
    triWoop.clear();
    triIndex.clear();
    return false;
}

void SerialisedBVH::writeCacheFile(const std::string& name) const {
    // Whole or not at all (AtomicFileWriter): a crash or a full disk mid-write
    // never leaves a partial file under the real name, and a program sharing
    // the folder never reads one. A file that cannot be written is reported
    // and skipped: the next run builds again.
    std::ostringstream content;
    serialise(content);
    std::string error;
    if (!writeFileAtomically(name, content.str(), &error))
        std::cerr << "SerialisedBVH::writeCacheFile: cannot write the cache file \"" << name << "\": " << error
                  << std::endl;
}

// ---- free helpers -----------------------------------------------------------

bool readStreamToArray(std::ifstream& in, std::vector<unsigned char>& array) {
    array.clear();
    uint32_t size = 0;
    if (remainingBytes(in) < std::streamoff(sizeof size)) return false;
    in.read(reinterpret_cast<char*>(&size), sizeof size);
    // Checked before resizing, so that a damaged count cannot ask for up to 4 GB that the file
    // does not contain.
    if (!in || remainingBytes(in) < std::streamoff(size)) return false;
    array.resize(size);
    array.shrink_to_fit();
    in.read(reinterpret_cast<char*>(array.data()), std::streamsize(size));
    return bool(in);
}
