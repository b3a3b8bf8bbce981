#include "bvh/SplitBVHBuilder.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bvh/Sort.h"
#include "bvh/TriangleSoup.h"

namespace FW {

namespace {

// A point or an axis-parallel segment (at most one non-zero extent), or an
// inverted box. NaN extents count as not degenerate.
bool isDegenerate(const AABB& box) {
    glm::vec3 e = box.extent();
    if (e.x < 0.0f || e.y < 0.0f || e.z < 0.0f) return true;
    float largest = std::max(std::max(e.x, e.y), e.z);
    return e.x + e.y + e.z == largest;
}

// A bin coordinate clamped to [0, last] and truncated; NaN gives bin 0.
int clampedBin(float coordinate, int last) {
    if (!(coordinate > 0.0f)) return 0;
    if (coordinate >= float(last)) return last;
    return int(coordinate);
}

// glm::clamp(x, 0, 1) written out, so the vector code below can share it.
inline float clampUnit(float x) {
    const float atLeastZero = x < 0.0f ? 0.0f : x;
    return 1.0f < atLeastZero ? 1.0f : atLeastZero;
}

// Cuts the part `refBounds` of the triangle (v0, v1, v2) at the plane
// axis = pos: every vertex goes to its side(s), every edge crossing the plane
// strictly adds the crossing point to both, and each side is clipped to the
// plane and to the part it came from.
__attribute__((always_inline)) inline void splitTriangle(const glm::vec3 vertices[3], const FW::AABB& refBounds,
                                                         int axis, float pos, FW::AABB& left, FW::AABB& right) {
    left = FW::AABB();
    right = FW::AABB();
    // Edges from the third vertex to the first, the first to the second and
    // the second to the third.
    for (int i = 0; i < 3; ++i) {
        const glm::vec3& v0 = vertices[(i + 2) % 3];
        const glm::vec3& v1 = vertices[i];
        const float p0 = axisValue(v0, axis);
        const float p1 = axisValue(v1, axis);
        if (p0 <= pos) left.grow(v0);
        if (p0 >= pos) right.grow(v0);
        if ((p0 < pos && p1 > pos) || (p0 > pos && p1 < pos)) {
            const float t = clampUnit((pos - p0) / (p1 - p0));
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
inline bool centreBefore(const FW::AABB& boxA, int triangleA, const FW::AABB& boxB, int triangleB, int axis) {
    const float ca = axisValue(boxA.min, axis) + axisValue(boxA.max, axis);
    const float cb = axisValue(boxB.min, axis) + axisValue(boxB.max, axis);
    return ca < cb || (ca == cb && triangleA < triangleB);
}

// centreBefore as one integer per reference: the centre's bits in an
// order-preserving form (-0 made +0, which compares equal to it), then the
// triangle index. Only valid for centres that are not NaN.
inline uint64_t sortKey(const FW::AABB& box, int triangleIndex, int axis) {
    const float centre = axisValue(box.min, axis) + axisValue(box.max, axis) + 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &centre, sizeof bits);
    bits = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
    return (uint64_t(bits) << 32) | uint32_t(triangleIndex);
}

// Sorts `count` distinct keys ascending, least significant byte first: one
// pass counts all eight bytes, then one pass per byte that not all keys share.
// `scratch` holds `count` keys.
void radixSort(uint64_t* keys, uint64_t* scratch, size_t count) {
    if (count == 0) return;
    size_t counts[8][256] = {};
    for (size_t i = 0; i < count; ++i) {
        const uint64_t key = keys[i];
        for (int byte = 0; byte < 8; ++byte) ++counts[byte][(key >> (8 * byte)) & 0xff];
    }
    uint64_t* from = keys;
    uint64_t* to = scratch;
    for (int byte = 0; byte < 8; ++byte) {
        const int shift = 8 * byte;
        if (counts[byte][(from[0] >> shift) & 0xff] == count) continue;
        size_t offsets[256];
        size_t sum = 0;
        for (int digit = 0; digit < 256; ++digit) {
            offsets[digit] = sum;
            sum += counts[byte][digit];
        }
        for (size_t i = 0; i < count; ++i) to[offsets[(from[i] >> shift) & 0xff]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys) std::copy(from, from + count, keys);
}

#if defined(__SSE2__)
// ---- boxes in one register per corner ------------------------------------------
// The chopping of references into spatial bins with x, y and z side by side.
// glm's min(a, b) is (b < a ? b : a) and max(a, b) is (a < b ? b : a); SSE's
// min and max keep their second operand on ties and NaN, so the operands are
// swapped: every lane gets the bits the scalar code gets.
namespace simd {

struct Box {
    __m128 min, max;
};

inline __m128 load(const glm::vec3& v) { return _mm_setr_ps(v.x, v.y, v.z, 0.0f); }
inline Box load(const AABB& box) { return {load(box.min), load(box.max)}; }
inline Box empty() { return {_mm_set1_ps(FLT_MAX), _mm_set1_ps(-FLT_MAX)}; }

inline glm::vec3 toVec3(__m128 v) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    return glm::vec3(lanes[0], lanes[1], lanes[2]);
}
inline AABB toAABB(const Box& box) { return AABB(toVec3(box.min), toVec3(box.max)); }

inline __m128 glmMin(__m128 a, __m128 b) { return _mm_min_ps(b, a); }
inline __m128 glmMax(__m128 a, __m128 b) { return _mm_max_ps(b, a); }

inline void grow(Box& box, __m128 point) {
    box.min = glmMin(box.min, point);
    box.max = glmMax(box.max, point);
}
inline void grow(Box& box, const Box& other) {
    box.min = glmMin(box.min, other.min);
    box.max = glmMax(box.max, other.max);
}
inline void intersect(Box& box, const Box& other) {
    box.min = glmMax(box.min, other.min);
    box.max = glmMin(box.max, other.max);
}

// `v` with lane `axis` replaced by `value`.
inline __m128 withLane(__m128 v, int axis, float value) {
    alignas(16) static const uint32_t masks[3][4] = {{~0u, 0, 0, 0}, {0, ~0u, 0, 0}, {0, 0, ~0u, 0}};
    const __m128 mask = _mm_load_ps(reinterpret_cast<const float*>(masks[axis]));
    return _mm_or_ps(_mm_andnot_ps(mask, v), _mm_and_ps(mask, _mm_set1_ps(value)));
}

// splitTriangle at one plane, for the piece `current`: the left part grows
// the bin, the right part becomes the next `current`.
inline void chopAtPlane(const __m128 v[3], const float p[3], int axis, float pos, Box& current, Box& bin) {
    Box left = empty(), right = empty();
    for (int end = 0; end < 3; ++end) {
        const int start = (end + 2) % 3;
        const float p0 = p[start], p1 = p[end];
        if (p0 <= pos) grow(left, v[start]);
        if (p0 >= pos) grow(right, v[start]);
        if ((p0 < pos && p1 > pos) || (p0 > pos && p1 < pos)) {
            const float t = clampUnit((pos - p0) / (p1 - p0));
            const __m128 crossing =
                _mm_add_ps(_mm_mul_ps(v[end], _mm_set1_ps(t)), _mm_mul_ps(v[start], _mm_set1_ps(1.0f - t)));
            grow(left, crossing);
            grow(right, crossing);
        }
    }
    left.max = withLane(left.max, axis, pos);
    right.min = withLane(right.min, axis, pos);
    intersect(left, current);
    intersect(right, current);
    grow(bin, left);
    current = right;
}

// What the planes of one run have in common: they all lie strictly between
// the same two vertex coordinates, so the same vertices lie on each side and
// the same two edges cross them. Kept as whole registers, one value in every
// lane.
struct PlaneRun {
    __m128 edgeStartOnAxis[2], edgeLengthOnAxis[2];
    __m128 edgeStart[2][3], edgeEnd[2][3];  // the crossed edges' end points, in the triangle's edge order
    __m128 leftMin[3], leftMax[3], rightMin[3], rightMax[3];  // boxes of the vertices on each side
};

PlaneRun planeRun(const glm::vec3 vertices[3], const float p[3], float pos) {
    Box left = empty(), right = empty();
    int edges[2][2] = {{0, 0}, {0, 0}};
    int crossings = 0;
    for (int end = 0; end < 3; ++end) {
        const int start = (end + 2) % 3;
        // No vertex lies on a plane of the run.
        grow(p[start] < pos ? left : right, load(vertices[start]));
        if ((p[start] < pos) != (p[end] < pos)) {
            edges[crossings][0] = start;
            edges[crossings][1] = end;
            ++crossings;
        }
    }
    PlaneRun run;
    for (int k = 0; k < 2; ++k) {
        const float p0 = p[edges[k][0]], p1 = p[edges[k][1]];
        run.edgeStartOnAxis[k] = _mm_set1_ps(p0);
        run.edgeLengthOnAxis[k] = _mm_set1_ps(p1 - p0);
        for (int c = 0; c < 3; ++c) {
            run.edgeStart[k][c] = _mm_set1_ps(vertices[edges[k][0]][c]);
            run.edgeEnd[k][c] = _mm_set1_ps(vertices[edges[k][1]][c]);
        }
    }
    const glm::vec3 leftMin = toVec3(left.min), leftMax = toVec3(left.max);
    const glm::vec3 rightMin = toVec3(right.min), rightMax = toVec3(right.max);
    for (int c = 0; c < 3; ++c) {
        run.leftMin[c] = _mm_set1_ps(leftMin[c]);
        run.leftMax[c] = _mm_set1_ps(leftMax[c]);
        run.rightMin[c] = _mm_set1_ps(rightMin[c]);
        run.rightMax[c] = _mm_set1_ps(rightMax[c]);
    }
    return run;
}

// chopAtPlane at four planes of one run at once: the crossing points are
// computed exactly as there, one plane per lane; the pieces are then put
// together from them and the run's vertices. Only for finite coordinates:
// the bins feed nothing but surface areas, which the order of min and max
// cannot change then (at most the sign of a zero coordinate).
template <int Axis>
void chopAtFourPlanes(const PlaneRun& run, __m128 pos, Box& current, Box* bins) {
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 crossing[2][3];
    for (int k = 0; k < 2; ++k) {
        const __m128 quotient = _mm_div_ps(_mm_sub_ps(pos, run.edgeStartOnAxis[k]), run.edgeLengthOnAxis[k]);
        const __m128 t = _mm_min_ps(one, _mm_max_ps(_mm_setzero_ps(), quotient));
        const __m128 oneMinusT = _mm_sub_ps(one, t);
        for (int c = 0; c < 3; ++c)
            crossing[k][c] =
                _mm_add_ps(_mm_mul_ps(run.edgeEnd[k][c], t), _mm_mul_ps(run.edgeStart[k][c], oneMinusT));
    }
    __m128 leftMin[4], leftMax[4], rightMin[4], rightMax[4];
    for (int c = 0; c < 3; ++c) {
        const __m128 lo = _mm_min_ps(crossing[0][c], crossing[1][c]);
        const __m128 hi = _mm_max_ps(crossing[0][c], crossing[1][c]);
        leftMin[c] = _mm_min_ps(run.leftMin[c], lo);
        leftMax[c] = c == Axis ? pos : _mm_max_ps(run.leftMax[c], hi);
        rightMin[c] = c == Axis ? pos : _mm_min_ps(run.rightMin[c], lo);
        rightMax[c] = _mm_max_ps(run.rightMax[c], hi);
    }
    leftMin[3] = leftMax[3] = rightMin[3] = rightMax[3] = _mm_setzero_ps();
    // One plane per register from here on.
    _MM_TRANSPOSE4_PS(leftMin[0], leftMin[1], leftMin[2], leftMin[3]);
    _MM_TRANSPOSE4_PS(leftMax[0], leftMax[1], leftMax[2], leftMax[3]);
    _MM_TRANSPOSE4_PS(rightMin[0], rightMin[1], rightMin[2], rightMin[3]);
    _MM_TRANSPOSE4_PS(rightMax[0], rightMax[1], rightMax[2], rightMax[3]);
    for (int i = 0; i < 4; ++i) {
        Box left{leftMin[i], leftMax[i]}, right{rightMin[i], rightMax[i]};
        intersect(left, current);
        intersect(right, current);
        grow(bins[i], left);
        current = right;
    }
}

// splitTriangle at the planes between firstBin and lastBin, one after the
// other, each piece clipped to what the previous cut left: the left pieces go
// into their bins, the rest into lastBin. `anyOrder` allows chopAtFourPlanes.
template <int Axis>
void chopIntoBins(const glm::vec3 vertices[3], const __m128 v[3], const AABB& refBounds, float originOnAxis,
                  float binSizeOnAxis, int firstBin, int lastBin, bool anyOrder, Box* bins) {
    const float p[3] = {vertices[0][Axis], vertices[1][Axis], vertices[2][Axis]};
    const float lowest = std::min(std::min(p[0], p[1]), p[2]);
    const float highest = std::max(std::max(p[0], p[1]), p[2]);
    const float middle = std::max(std::min(p[0], p[1]), std::min(std::max(p[0], p[1]), p[2]));
    Box current = load(refBounds);
    PlaneRun run;
    int runPrepared = 0;  // 1: below the middle vertex, 2: above it
    int i = firstBin;
    while (i < lastBin) {
        if (anyOrder && lastBin - i >= 4) {
            const float first = originOnAxis + binSizeOnAxis * float(i + 1);
            const float last = originOnAxis + binSizeOnAxis * float(i + 4);
            const int runOfPlanes = (first > lowest && last < middle)    ? 1
                                    : (first > middle && last < highest) ? 2
                                                                         : 0;
            if (runOfPlanes != 0) {
                if (runOfPlanes != runPrepared) {
                    run = planeRun(vertices, p, first);
                    runPrepared = runOfPlanes;
                }
                const __m128 pos =
                    _mm_add_ps(_mm_set1_ps(originOnAxis),
                               _mm_mul_ps(_mm_set1_ps(binSizeOnAxis),
                                          _mm_cvtepi32_ps(_mm_setr_epi32(i + 1, i + 2, i + 3, i + 4))));
                chopAtFourPlanes<Axis>(run, pos, current, bins + i);
                i += 4;
                continue;
            }
        }
        chopAtPlane(v, p, Axis, originOnAxis + binSizeOnAxis * float(i + 1), current, bins[i]);
        ++i;
    }
    grow(bins[lastBin], current);
}

}  // namespace simd
#endif

// ---- boxes of the SAH sweeps ----------------------------------------------------
// The sweeps grow boxes and take their areas: in registers where SSE2 is
// there, with the operations of AABB in the same order.
#if defined(__SSE2__)
using SweepBox = simd::Box;

inline SweepBox emptySweepBox() { return simd::empty(); }

inline SweepBox sweepBox(const AABB& box) {
    static_assert(sizeof(AABB) == 6 * sizeof(float), "an AABB is its two corners, packed");
    const float* corners = &box.min.x;
    const __m128 lower = _mm_loadu_ps(corners);      // min x, y, z, max x
    const __m128 upper = _mm_loadu_ps(corners + 2);  // min z, max x, y, z
    return {lower, _mm_shuffle_ps(upper, upper, _MM_SHUFFLE(0, 3, 2, 1))};
}

using simd::grow;
using simd::toAABB;

// AABB::area: 0 unless min <= max on x, y and z, else
// (dx dy + dy dz + dz dx) 2, summed in that order.
inline float area(const SweepBox& box) {
    if ((_mm_movemask_ps(_mm_cmple_ps(box.min, box.max)) & 7) != 7) return 0.0f;
    const __m128 d = _mm_sub_ps(box.max, box.min);
    const __m128 products = _mm_mul_ps(d, _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 0, 2, 1)));
    const __m128 firstTwo = _mm_add_ss(products, _mm_shuffle_ps(products, products, _MM_SHUFFLE(1, 1, 1, 1)));
    return _mm_cvtss_f32(_mm_add_ss(firstTwo, _mm_movehl_ps(products, products))) * 2.0f;
}
#else
using SweepBox = AABB;

inline SweepBox emptySweepBox() { return AABB(); }
inline SweepBox sweepBox(const AABB& box) { return box; }
inline AABB toAABB(const SweepBox& box) { return box; }
inline void grow(SweepBox& box, const SweepBox& other) { box.grow(other); }
inline float area(const SweepBox& box) { return box.area(); }
#endif

}  // namespace

// ---- threads --------------------------------------------------------------------

// One thread's state: the reference stack of the subtree it is building and
// scratch arrays reused from node to node.
struct SplitBVHBuilder::Worker {
    std::vector<Reference> stack;
    std::vector<int>* triangleIndices = nullptr;  // leaf list of the subtree being built
    bool isCallingThread = false;

    // The top node's references in the stack are sorted on stackOrder (-1:
    // no known order); sorted[axis] holds them sorted on axis when
    // sortedValid[axis].
    int stackOrder = -1;
    bool sortedValid[3] = {false, false, false};
    std::vector<Reference> sorted[3];
    std::vector<uint64_t> keys, keyScratch;
    std::vector<int> slotOfTriangle;  // where a triangle's reference sits in the node

    std::vector<SweepBox> rightBounds;  // right-to-left sweep results
    int sortDimension = -1;             // axis of sortCompare
    SpatialBin bins[3][numSpatialBins];
    SweepBox binBounds[3][numSpatialBins];
};

// A subtree handed to whichever thread is free: its references (bottom to
// top of the stack), where its root goes and its own leaf list.
struct SplitBVHBuilder::NodeTask {
    std::vector<Reference> references;
    NodeSpec spec;
    int level = 0;
    int sortedAxis = -1;
    float progressStart = 0.0f;
    float progressEnd = 1.0f;
    BVHNode** result = nullptr;
    BVHNode* root = nullptr;
    std::vector<int> triangleIndices;  // leaves' lo and hi index into this list until run() ends
};

// Pending subtrees, oldest (largest) first, and the threads that build them.
// The threads live only inside run(): the rest of the program runs on the
// calling thread, and the pool is joined before run() returns.
class SplitBVHBuilder::TaskQueue {
public:
    void push(NodeTask* task) {
        std::lock_guard<std::mutex> lock(mutex);
        pending.push_back(task);
        ++unfinished;
        wake.notify_one();
    }

    // Counts a subtree that the calling thread builds without queueing it.
    void begin() {
        std::lock_guard<std::mutex> lock(mutex);
        ++unfinished;
    }

    // The next subtree to build; null once every subtree is built (or one failed).
    NodeTask* next() {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [&] { return !pending.empty() || unfinished == 0 || error; });
        if (pending.empty() || error) return nullptr;
        NodeTask* task = pending.front();
        pending.pop_front();
        return task;
    }

    void finished() {
        std::lock_guard<std::mutex> lock(mutex);
        if (--unfinished == 0) wake.notify_all();
    }

    void fail(std::exception_ptr failure) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!error) error = failure;
        wake.notify_all();
    }

    std::mutex mutex;  // also guards SplitBVHBuilder::tasks
    std::exception_ptr error;
    std::vector<std::thread> threads;

private:
    std::condition_variable wake;
    std::deque<NodeTask*> pending;
    int unfinished = 0;
};

SplitBVHBuilder::SplitBVHBuilder(BVH& bvh_, const BVH::BuildParams& params_)
    : bvh(bvh_), platform(bvh_.platform), params(params_) {}

SplitBVHBuilder::~SplitBVHBuilder() = default;

// ---- the whole build --------------------------------------------------------

BVHNode* SplitBVHBuilder::run() {
    const int n = bvh.scene->triangleCount();
    int threads = params.threads > 0 ? params.threads : int(std::thread::hardware_concurrency());
    // No more threads than there can be subtrees to hand out.
    const int subtreeSize = std::max(params.parallelSubtreeSize, 2);
    threads = std::max(std::min(threads, 1 + n / subtreeSize), 1);

    workers.push_back(std::make_unique<Worker>());
    Worker& caller = *workers[0];
    caller.isCallingThread = true;

    auto rootTask = std::make_unique<NodeTask>();
    NodeSpec rootSpec;
    buildRootReferences(caller, rootSpec);
    rootTask->spec = rootSpec;
    BVHNode* root = nullptr;
    rootTask->result = &root;
    tasks.push_back(std::move(rootTask));

    minOverlap = n > 0 ? rootSpec.bounds.area() * params.splitAlpha : 0.0f;
    numDuplicates = 0;
    lastProgressPrint = std::chrono::steady_clock::now();

    if (threads == 1) {
        runTask(caller, *tasks[0]);
    } else {
        // The root's references are on the calling thread's stack: it builds
        // the root while the others wait for the first subtree handed out.
        queue = std::make_unique<TaskQueue>();
        queue->begin();
        startThreads(threads - 1);
        try {
            runTask(caller, *tasks[0]);
        } catch (...) {
            queue->fail(std::current_exception());
        }
        queue->finished();
        workerLoop(caller);
        joinThreads();
    }

    if (tasks.size() == 1)
        bvh.triangleIndices = std::move(tasks[0]->triangleIndices);
    else
        bvh.triangleIndices = triangleIndicesInLeafOrder(root);
    bvh.triangleIndices.shrink_to_fit();

    if (params.enablePrints) {
        std::printf("SplitBVHBuilder: progress %.0f%%, duplicates %.0f%%\n", 100.0f, duplicatePercentage());
        std::fflush(stdout);
    }
    return root;
}

void SplitBVHBuilder::buildRootReferences(Worker& worker, NodeSpec& rootSpec) {
    const TriangleSoup& soup = *bvh.scene;
    const int n = soup.triangleCount();
    worker.stack.resize(size_t(n));
    triangleCorners.resize(size_t(n) * 3);
    uniqueSortOrder = true;
    for (int i = 0; i < n; ++i) {
        Reference& ref = worker.stack[size_t(i)];
        ref.triangleIndex = i;
        ref.bounds = AABB();
        const glm::ivec3& vertices = soup.vertexIndices[size_t(i)];
        for (int k = 0; k < 3; ++k) {
            const glm::vec3& p = soup.positions[size_t(vertices[k])];
            triangleCorners[size_t(i) * 3 + size_t(k)] = p;
            ref.bounds.grow(p);
            // Written so that NaN fails it too.
            if (!(std::fabs(p.x) <= maxFastPathCoordinate && std::fabs(p.y) <= maxFastPathCoordinate &&
                  std::fabs(p.z) <= maxFastPathCoordinate))
                uniqueSortOrder = false;
        }
        rootSpec.bounds.grow(ref.bounds);
    }
    rootSpec.referenceCount = n;
    // Duplicates from spatial splits grow the stack; reserving avoids most regrowth.
    worker.stack.reserve(size_t(n) + size_t(n) / 2 + 16);
}

void SplitBVHBuilder::startThreads(int count) {
    for (int i = 0; i < count; ++i) {
        workers.push_back(std::make_unique<Worker>());
        Worker* worker = workers.back().get();
        try {
            queue->threads.emplace_back([this, worker] { workerLoop(*worker); });
        } catch (const std::system_error&) {
            break;  // fewer threads build the same tree
        }
    }
}

void SplitBVHBuilder::joinThreads() {
    for (std::thread& thread : queue->threads) thread.join();
    queue->threads.clear();
    if (queue->error) std::rethrow_exception(queue->error);
}

void SplitBVHBuilder::workerLoop(Worker& worker) {
    while (NodeTask* task = queue->next()) {
        try {
            runTask(worker, *task);
        } catch (...) {
            queue->fail(std::current_exception());
        }
        queue->finished();
    }
}

void SplitBVHBuilder::runTask(Worker& worker, NodeTask& task) {
    if (!task.references.empty()) {
        worker.stack.assign(task.references.begin(), task.references.end());
        std::vector<Reference>().swap(task.references);
    }
    const size_t scratch = size_t(std::max(task.spec.referenceCount, numSpatialBins) - 1);
    if (worker.rightBounds.size() < scratch) worker.rightBounds.resize(scratch);
    worker.triangleIndices = &task.triangleIndices;
    task.root = buildNode(worker, task.spec, task.level, task.sortedAxis, task.progressStart, task.progressEnd);
    *task.result = task.root;
}

// The leaves' triangles in the order a build on one thread lists them (the
// right subtree of every inner node before its left subtree), with every
// leaf's range moved from its subtree's own list to the joined one.
std::vector<int> SplitBVHBuilder::triangleIndicesInLeafOrder(BVHNode* root) const {
    std::unordered_map<const BVHNode*, const std::vector<int>*> listOfSubtree;
    size_t total = 0;
    for (const auto& task : tasks) {
        listOfSubtree[task->root] = &task->triangleIndices;
        total += task->triangleIndices.size();
    }
    std::vector<int> joined;
    joined.reserve(total);

    std::vector<std::pair<BVHNode*, const std::vector<int>*>> pending{{root, nullptr}};
    while (!pending.empty()) {
        auto [node, list] = pending.back();
        pending.pop_back();
        const auto found = listOfSubtree.find(node);
        if (found != listOfSubtree.end()) list = found->second;
        if (node->isLeaf()) {
            auto* leaf = static_cast<LeafNode*>(node);
            const int lo = int(joined.size());
            joined.insert(joined.end(), list->begin() + leaf->lo, list->begin() + leaf->hi);
            leaf->lo = lo;
            leaf->hi = int(joined.size());
        } else {
            auto* inner = static_cast<InnerNode*>(node);
            pending.push_back({inner->children[0], list});
            pending.push_back({inner->children[1], list});
        }
    }
    return joined;
}

float SplitBVHBuilder::duplicatePercentage() const {
    int n = bvh.scene->triangleCount();
    return n > 0 ? float(numDuplicates.load()) / float(n) * 100.0f : 0.0f;
}

void SplitBVHBuilder::printProgressIfDue(const Worker& worker, float progress) {
    if (!params.enablePrints || !worker.isCallingThread) return;
    auto now = std::chrono::steady_clock::now();
    if (std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastProgressPrint).count() >
        progressIntervalNs) {
        // On a terminal the line is redrawn in place; in a log each report is a line of its own.
        std::printf(isatty(fileno(stdout)) ? "SplitBVHBuilder: progress %.0f%%, duplicates %.0f%%\r"
                                           : "SplitBVHBuilder: progress %.0f%%, duplicates %.0f%%\n",
                    progress * 100.0f, duplicatePercentage());
        std::fflush(stdout);
        lastProgressPrint = now;
    }
}

// ---- one node ---------------------------------------------------------------

BVHNode* SplitBVHBuilder::buildNode(Worker& worker, NodeSpec spec, int level, int sortedAxis, float progressStart,
                                    float progressEnd) {
    printProgressIfDue(worker, progressStart);
    const int incoming = spec.referenceCount;
    removeDegenerateReferences(worker, spec);
    // Without a unique order every node sorts afresh, as its parent did.
    worker.stackOrder = (uniqueSortOrder && spec.referenceCount == incoming) ? sortedAxis : -1;
    worker.sortedValid[0] = worker.sortedValid[1] = worker.sortedValid[2] = false;

    if (spec.referenceCount <= platform.minLeafSize || level >= BVH::maxDepth) return createLeaf(worker, spec);

    const float area = spec.bounds.area();
    const float leafSAH = area * platform.triangleCost(spec.referenceCount);
    const float nodeSAH = area * platform.nodeCost(2);

    ObjectSplit object = findObjectSplit(worker, spec, nodeSAH);
    SpatialSplit spatial;
    if (level < maxSpatialDepth) {
        AABB overlap = object.leftBounds;
        overlap.intersect(object.rightBounds);
        if (overlap.area() >= minOverlap) spatial = findSpatialSplit(worker, spec, nodeSAH);
    }

    float minSAH;
    const float splitSAH = spatial.sah < object.sah ? spatial.sah : object.sah;
    if (leafSAH <= splitSAH) {
        if (spec.referenceCount <= platform.maxLeafSize) {
            arrangeOnAxis(worker, spec, 2);
            return createLeaf(worker, spec);
        }
        minSAH = leafSAH;
    } else {
        minSAH = splitSAH;
    }

    NodeSpec left, right;
    bool split = false;
    int childOrder = -1;
    if (minSAH == spatial.sah) {
        arrangeOnAxis(worker, spec, 2);
        performSpatialSplit(worker, left, right, spec, spatial);
        split = left.referenceCount > 0 && right.referenceCount > 0;
    }
    if (!split) {
        performObjectSplit(worker, left, right, spec, object);
        childOrder = object.axis;
    }
    return splitNode(worker, spec, left, right, childOrder, level, progressStart, progressEnd);
}

// Builds both children: the right side's references lie on top of the stack,
// so it goes first, unless it is large enough to be handed to another thread.
BVHNode* SplitBVHBuilder::splitNode(Worker& worker, const NodeSpec& spec, const NodeSpec& left,
                                    const NodeSpec& right, int childOrder, int level, float progressStart,
                                    float progressEnd) {
    numDuplicates.fetch_add(left.referenceCount + right.referenceCount - spec.referenceCount,
                            std::memory_order_relaxed);
    const float r = float(right.referenceCount) / float(left.referenceCount + right.referenceCount);
    const float progressMid = progressStart * (1.0f - r) + progressEnd * r;

    if (queue && spec.referenceCount >= params.parallelSubtreeSize) {
        auto* inner = new InnerNode(spec.bounds, nullptr, nullptr);
        auto task = std::make_unique<NodeTask>();
        const auto top = worker.stack.end();
        task->references.assign(top - right.referenceCount, top);
        worker.stack.resize(worker.stack.size() - size_t(right.referenceCount));
        task->spec = right;
        task->level = level + 1;
        task->sortedAxis = childOrder;
        task->progressStart = progressStart;
        task->progressEnd = progressMid;
        task->result = &inner->children[1];
        NodeTask* handedOut = task.get();
        {
            std::lock_guard<std::mutex> lock(queue->mutex);
            tasks.push_back(std::move(task));
        }
        queue->push(handedOut);
        inner->children[0] = buildNode(worker, left, level + 1, childOrder, progressMid, progressEnd);
        return inner;
    }

    BVHNode* rightNode = buildNode(worker, right, level + 1, childOrder, progressStart, progressMid);
    BVHNode* leftNode = buildNode(worker, left, level + 1, childOrder, progressMid, progressEnd);
    return new InnerNode(spec.bounds, leftNode, rightNode);
}

void SplitBVHBuilder::removeDegenerateReferences(Worker& worker, NodeSpec& spec) const {
    std::vector<Reference>& stack = worker.stack;
    const int bottom = int(stack.size()) - spec.referenceCount;
    for (int i = int(stack.size()) - 1; i >= bottom; --i) {
        if (isDegenerate(stack[size_t(i)].bounds)) {
            stack[size_t(i)] = stack.back();
            stack.pop_back();
        }
    }
    spec.referenceCount = int(stack.size()) - bottom;
}

BVHNode* SplitBVHBuilder::createLeaf(Worker& worker, const NodeSpec& spec) {
    std::vector<int>& indices = *worker.triangleIndices;
    for (int i = 0; i < spec.referenceCount; ++i) {
        indices.push_back(worker.stack.back().triangleIndex);
        worker.stack.pop_back();
    }
    const int end = int(indices.size());
    return new LeafNode(spec.bounds, end - spec.referenceCount, end);
}

// ---- sorting ----------------------------------------------------------------

bool SplitBVHBuilder::sortCompare(void* data, int idxA, int idxB) {
    const Worker& worker = *static_cast<const Worker*>(data);
    const Reference& a = worker.stack[size_t(idxA)];
    const Reference& b = worker.stack[size_t(idxB)];
    return centreBefore(a.bounds, a.triangleIndex, b.bounds, b.triangleIndex, worker.sortDimension);
}

void SplitBVHBuilder::sortSwap(void* data, int idxA, int idxB) {
    std::vector<Reference>& stack = static_cast<Worker*>(data)->stack;
    std::swap(stack[size_t(idxA)], stack[size_t(idxB)]);
}

namespace {

// The same comparisons as sortCompare with the axis fixed at compile time and
// everything inlined.
template <int Axis, class Reference>
void sortOnAxis(Reference* refs, int start, int end) {
    sortRange(
        start, end,
        [refs](int a, int b) {
            const float ca = refs[a].bounds.min[Axis] + refs[a].bounds.max[Axis];
            const float cb = refs[b].bounds.min[Axis] + refs[b].bounds.max[Axis];
            return ca < cb || (ca == cb && refs[a].triangleIndex < refs[b].triangleIndex);
        },
        [refs](int a, int b) { std::swap(refs[a], refs[b]); });
}

template <class Reference>
void sortInPlace(Reference* refs, int count, int axis) {
    switch (axis) {
    case 0: sortOnAxis<0>(refs, 0, count); break;
    case 1: sortOnAxis<1>(refs, 0, count); break;
    default: sortOnAxis<2>(refs, 0, count); break;
    }
}

}  // namespace

// The node's references in their order on `axis`. With finite coordinates the
// order is unique (a node lists each triangle at most once and ties in the
// centre go to the lower triangle index), so any sort gives it: the keys are
// sorted as integers and the references copied into the worker's array for
// the axis, leaving the stack as it is. Otherwise the stack is sorted in place
// with the callback order, so ties of NaN centres fall as they always did.
const SplitBVHBuilder::Reference* SplitBVHBuilder::sortedOnAxis(Worker& worker, const NodeSpec& spec,
                                                                int axis) const {
    const int n = spec.referenceCount;
    Reference* top = worker.stack.data() + (worker.stack.size() - size_t(n));
    if (!uniqueSortOrder) {
        worker.sortDimension = axis;
        sortInPlace(top, n, axis);
        worker.stackOrder = axis;
        return top;
    }
    if (worker.stackOrder == axis) return top;
    if (worker.sortedValid[axis]) return worker.sorted[axis].data();

    std::vector<uint64_t>& keys = worker.keys;
    std::vector<int>& slotOfTriangle = worker.slotOfTriangle;
    if (keys.size() < size_t(n)) {
        keys.resize(size_t(n));
        worker.keyScratch.resize(size_t(n));
    }
    if (slotOfTriangle.size() < size_t(bvh.scene->triangleCount()))
        slotOfTriangle.resize(size_t(bvh.scene->triangleCount()));
    for (int i = 0; i < n; ++i) {
        keys[size_t(i)] = sortKey(top[i].bounds, top[i].triangleIndex, axis);
        slotOfTriangle[size_t(top[i].triangleIndex)] = i;
    }
    // Counting passes pay off from a few hundred keys; below, comparisons win.
    if (n >= radixSortMinCount)
        radixSort(keys.data(), worker.keyScratch.data(), size_t(n));
    else
        std::sort(keys.begin(), keys.begin() + n);

    std::vector<Reference>& sorted = worker.sorted[axis];
    if (sorted.size() < size_t(n)) sorted.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        assert(i == 0 || keys[size_t(i)] != keys[size_t(i - 1)]);
        sorted[size_t(i)] = top[slotOfTriangle[size_t(uint32_t(keys[size_t(i)]))]];
    }
    worker.sortedValid[axis] = true;
    return sorted.data();
}

// Leaves the node's references on the stack in their order on `axis`.
void SplitBVHBuilder::arrangeOnAxis(Worker& worker, const NodeSpec& spec, int axis) const {
    if (worker.stackOrder == axis) return;
    const Reference* sorted = sortedOnAxis(worker, spec, axis);
    if (worker.stackOrder != axis) {  // sorted in place already without a unique order
        const int n = spec.referenceCount;
        std::copy(sorted, sorted + n, worker.stack.end() - n);
        worker.stackOrder = axis;
    }
}

// ---- object splits ----------------------------------------------------------

SplitBVHBuilder::ObjectSplit SplitBVHBuilder::findObjectSplit(Worker& worker, const NodeSpec& spec,
                                                              float nodeSAH) {
    ObjectSplit result;
    const int n = spec.referenceCount;
    float bestTieBreak = FLT_MAX;

    for (int axis = 0; axis < 3; ++axis) {
        const Reference* refs = sortedOnAxis(worker, spec, axis);

        SweepBox rightBox = emptySweepBox();
        for (int i = n - 1; i > 0; --i) {
            grow(rightBox, sweepBox(refs[i].bounds));
            worker.rightBounds[size_t(i - 1)] = rightBox;
        }

        SweepBox leftBox = emptySweepBox();
        for (int i = 1; i < n; ++i) {
            grow(leftBox, sweepBox(refs[i - 1].bounds));
            const SweepBox& rightOfI = worker.rightBounds[size_t(i - 1)];
            const float sah =
                nodeSAH + area(leftBox) * platform.triangleCost(i) + area(rightOfI) * platform.triangleCost(n - i);
            if (!(sah <= result.sah)) continue;
            // Among equal costs the uneven split wins: sqrt(i) + sqrt(n - i) is smaller.
            const float tieBreak = std::sqrt(float(i)) + std::sqrt(float(n - i));
            if (sah < result.sah || tieBreak < bestTieBreak) {
                result.sah = sah;
                result.axis = axis;
                result.leftCount = i;
                result.leftBounds = toAABB(leftBox);
                result.rightBounds = toAABB(rightOfI);
                bestTieBreak = tieBreak;
            }
        }
    }
    return result;
}

void SplitBVHBuilder::performObjectSplit(Worker& worker, NodeSpec& left, NodeSpec& right, const NodeSpec& spec,
                                         const ObjectSplit& split) {
    arrangeOnAxis(worker, spec, split.axis);

    left.referenceCount = split.leftCount;
    right.referenceCount = spec.referenceCount - split.leftCount;
    // Each side's box comes from the references it really got, so it always
    // contains them.
    const Reference* refs = worker.stack.data() + (worker.stack.size() - size_t(spec.referenceCount));
    left.bounds = AABB();
    right.bounds = AABB();
    for (int i = 0; i < spec.referenceCount; ++i)
        (i < split.leftCount ? left.bounds : right.bounds).grow(refs[i].bounds);
}

// ---- spatial splits ---------------------------------------------------------

SplitBVHBuilder::SpatialSplit SplitBVHBuilder::findSpatialSplit(Worker& worker, const NodeSpec& spec,
                                                                float nodeSAH) {
    const glm::vec3 origin = spec.bounds.min;
    const glm::vec3 binSize = (spec.bounds.max - origin) * (1.0f / float(numSpatialBins));
    const glm::vec3 invBinSize = 1.0f / binSize;

    // The bins see the references in their order on the last axis, as a
    // leaf would list them (without a unique order, the stack is in it).
    const Reference* refs = uniqueSortOrder
                                ? sortedOnAxis(worker, spec, 2)
                                : worker.stack.data() + (worker.stack.size() - size_t(spec.referenceCount));
    binReferences(worker, refs, spec.referenceCount, origin, binSize, invBinSize);

    SpatialSplit best;
    for (int axis = 0; axis < 3; ++axis) {
        const SpatialBin* axisBins = worker.bins[axis];
        const SweepBox* axisBounds = worker.binBounds[axis];
        SweepBox rightBox = emptySweepBox();
        for (int i = numSpatialBins - 1; i > 0; --i) {
            grow(rightBox, axisBounds[i]);
            worker.rightBounds[size_t(i - 1)] = rightBox;
        }

        SweepBox leftBox = emptySweepBox();
        int leftNum = 0;
        int rightNum = spec.referenceCount;
        for (int i = 1; i < numSpatialBins; ++i) {
            grow(leftBox, axisBounds[i - 1]);
            leftNum += axisBins[i - 1].enter;
            rightNum -= axisBins[i - 1].exit;
            const float sah = nodeSAH + area(leftBox) * platform.triangleCost(leftNum) +
                              area(worker.rightBounds[size_t(i - 1)]) * platform.triangleCost(rightNum);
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
void SplitBVHBuilder::binReferences(Worker& worker, const Reference* refs, int count, const glm::vec3& origin,
                                    const glm::vec3& binSize, const glm::vec3& invBinSize) const {
    const int last = numSpatialBins - 1;
    for (auto& axisBins : worker.bins)
        for (SpatialBin& bin : axisBins) bin = SpatialBin();
    for (auto& axisBounds : worker.binBounds)
        for (SweepBox& box : axisBounds) box = emptySweepBox();

    for (int r = 0; r < count; ++r) {
        const Reference& ref = refs[r];
        int firstBin[3], lastBin[3];
        bool crossesAPlane = false;
        for (int axis = 0; axis < 3; ++axis) {
            const float originOnAxis = axisValue(origin, axis);
            const float invBinSizeOnAxis = axisValue(invBinSize, axis);
            firstBin[axis] = clampedBin((axisValue(ref.bounds.min, axis) - originOnAxis) * invBinSizeOnAxis, last);
            lastBin[axis] =
                std::max(firstBin[axis],
                         clampedBin((axisValue(ref.bounds.max, axis) - originOnAxis) * invBinSizeOnAxis, last));
            crossesAPlane = crossesAPlane || lastBin[axis] > firstBin[axis];
        }
        glm::vec3 vertices[3] = {};
        if (crossesAPlane) triangleVertices(ref.triangleIndex, vertices);
#if defined(__SSE2__)
        const __m128 v[3] = {simd::load(vertices[0]), simd::load(vertices[1]), simd::load(vertices[2])};
#endif

        for (int axis = 0; axis < 3; ++axis) {
            SpatialBin* axisBins = worker.bins[axis];
            axisBins[firstBin[axis]].enter++;
            axisBins[lastBin[axis]].exit++;
#if defined(__SSE2__)
            simd::Box* axisBoxes = worker.binBounds[axis];
            if (lastBin[axis] == firstBin[axis]) {
                simd::grow(axisBoxes[lastBin[axis]], simd::load(ref.bounds));
                continue;
            }
            const float originOnAxis = axisValue(origin, axis), binSizeOnAxis = axisValue(binSize, axis);
            switch (axis) {
            case 0:
                simd::chopIntoBins<0>(vertices, v, ref.bounds, originOnAxis, binSizeOnAxis, firstBin[0],
                                      lastBin[0], uniqueSortOrder, axisBoxes);
                break;
            case 1:
                simd::chopIntoBins<1>(vertices, v, ref.bounds, originOnAxis, binSizeOnAxis, firstBin[1],
                                      lastBin[1], uniqueSortOrder, axisBoxes);
                break;
            default:
                simd::chopIntoBins<2>(vertices, v, ref.bounds, originOnAxis, binSizeOnAxis, firstBin[2],
                                      lastBin[2], uniqueSortOrder, axisBoxes);
                break;
            }
#else
            const float originOnAxis = axisValue(origin, axis);
            const float binSizeOnAxis = axisValue(binSize, axis);
            AABB* axisBounds = worker.binBounds[axis];
            FW::AABB current = ref.bounds;
            for (int i = firstBin[axis]; i < lastBin[axis]; ++i) {
                FW::AABB leftPart, rightPart;
                splitTriangle(vertices, current, axis, originOnAxis + binSizeOnAxis * float(i + 1), leftPart,
                              rightPart);
                axisBounds[i].grow(leftPart);
                current = rightPart;
            }
            axisBounds[lastBin[axis]].grow(current);
#endif
        }
    }
}

void SplitBVHBuilder::triangleVertices(int triangleIndex, glm::vec3 vertices[3]) const {
    const glm::vec3* corners = triangleCorners.data() + size_t(triangleIndex) * 3;
    for (int k = 0; k < 3; ++k) vertices[k] = corners[k];
}

void SplitBVHBuilder::splitReference(Reference& left, Reference& right, const Reference& ref, int axis,
                                     float pos) const {
    left.triangleIndex = right.triangleIndex = ref.triangleIndex;
    glm::vec3 vertices[3];
    triangleVertices(ref.triangleIndex, vertices);
    splitTriangle(vertices, ref.bounds, axis, pos, left.bounds, right.bounds);
}

void SplitBVHBuilder::performSpatialSplit(Worker& worker, NodeSpec& left, NodeSpec& right, const NodeSpec& spec,
                                          const SpatialSplit& split) {
    std::vector<Reference>& refs = worker.stack;
    const int axis = split.axis;
    worker.stackOrder = -1;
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

        const float unsplitLeft = (left.bounds + whole).area() * platform.triangleCost(lc + 1) +
                                  right.bounds.area() * platform.triangleCost(rc);
        const float unsplitRight = left.bounds.area() * platform.triangleCost(lc) +
                                   (right.bounds + whole).area() * platform.triangleCost(rc + 1);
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
