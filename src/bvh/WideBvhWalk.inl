// The nearest-hit walk of a WideBvh. WideBvhWalk.cpp includes this file once
// per instruction set, inside a namespace of its own, with WIDE_WALK_AVX2 set
// to 1 (eight-lane AVX instructions for the child boxes) or 0 (two four-lane
// SSE instructions instead). Everything here has internal linkage, so the two
// copies never mix.
//
// Every distance is computed with the arithmetic of the binary walk, operation
// for operation and without fused multiply-adds: a child box is entered where
// the binary walk enters it, and a triangle is hit at the very same distance
// with the same weights. The order of the children differs (nearest first
// here too, but over eight at a time), which decides exact ties and ties
// within rounding between overlapping triangles, as it does in the binary
// walk.

namespace {

// ---- Eight child boxes at once ---------------------------------------------

#if WIDE_WALK_AVX2
struct Lanes8 {
    __m256 v;
};
inline Lanes8 load8(const float* p) { return {_mm256_load_ps(p)}; }
inline Lanes8 broadcast8(float x) { return {_mm256_set1_ps(x)}; }
inline Lanes8 mul8(Lanes8 a, Lanes8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
inline Lanes8 sub8(Lanes8 a, Lanes8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
// (a < b) ? b : a, the comparison std::max makes.
inline Lanes8 max8(Lanes8 a, Lanes8 b) { return {_mm256_max_ps(b.v, a.v)}; }
// (b < a) ? b : a, the comparison std::min makes.
inline Lanes8 min8(Lanes8 a, Lanes8 b) { return {_mm256_min_ps(b.v, a.v)}; }
// Bit i set where a[i] >= b[i] (false for NaN).
inline unsigned atLeast8(Lanes8 a, Lanes8 b) {
    return unsigned(_mm256_movemask_ps(_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)));
}
inline void store8(float* p, Lanes8 a) { _mm256_store_ps(p, a.v); }
#else
struct Lanes8 {
    __m128 lo, hi;
};
inline Lanes8 load8(const float* p) { return {_mm_load_ps(p), _mm_load_ps(p + 4)}; }
inline Lanes8 broadcast8(float x) { return {_mm_set1_ps(x), _mm_set1_ps(x)}; }
inline Lanes8 mul8(Lanes8 a, Lanes8 b) { return {_mm_mul_ps(a.lo, b.lo), _mm_mul_ps(a.hi, b.hi)}; }
inline Lanes8 sub8(Lanes8 a, Lanes8 b) { return {_mm_sub_ps(a.lo, b.lo), _mm_sub_ps(a.hi, b.hi)}; }
inline Lanes8 max8(Lanes8 a, Lanes8 b) { return {_mm_max_ps(b.lo, a.lo), _mm_max_ps(b.hi, a.hi)}; }
inline Lanes8 min8(Lanes8 a, Lanes8 b) { return {_mm_min_ps(b.lo, a.lo), _mm_min_ps(b.hi, a.hi)}; }
inline unsigned atLeast8(Lanes8 a, Lanes8 b) {
    return unsigned(_mm_movemask_ps(_mm_cmpge_ps(a.lo, b.lo))) |
           unsigned(_mm_movemask_ps(_mm_cmpge_ps(a.hi, b.hi))) << 4;
}
inline void store8(float* p, Lanes8 a) {
    _mm_store_ps(p, a.lo);
    _mm_store_ps(p + 4, a.hi);
}
#endif

// ---- The ray, prepared once per walk ------------------------------------------

struct PreparedRay {
    // Per axis: the reciprocal direction and origin x reciprocal in all lanes,
    // and the plane rows a child box is entered and left through.
    Lanes8 inverse[3], originTimesInverse[3];
    Lanes8 tmin8;
    int nearRow[3], farRow[3];
    // For the triangle test: origin and direction (1 / reciprocal, as the
    // binary walk recovers it) in all four lanes.
    __m128 origin[3], direction[3];
    __m128 tmin4;
};

inline PreparedRay prepare(const BvhTraversal::Ray& ray) {
    PreparedRay p;
    for (int axis = 0; axis < 3; ++axis) {
        const float inverse = ray.inverseDirection[axis];
        p.inverse[axis] = broadcast8(inverse);
        p.originTimesInverse[axis] = broadcast8(ray.origin[axis] * inverse);
        // With the smaller slab distance on the min plane for a positive
        // reciprocal and on the max plane for a negative one (boxes are
        // stored min <= max), this is the binary walk's min/max of the two.
        const bool positive = inverse >= 0.0f;
        p.nearRow[axis] = 2 * axis + (positive ? 0 : 1);
        p.farRow[axis] = 2 * axis + (positive ? 1 : 0);
        p.origin[axis] = _mm_set1_ps(ray.origin[axis]);
        p.direction[axis] = _mm_set1_ps(1.0f / inverse);
    }
    p.tmin8 = broadcast8(ray.tmin);
    p.tmin4 = _mm_set1_ps(ray.tmin);
    return p;
}

// ---- Node and leaf tests -------------------------------------------------------

// Slab test of a node's child boxes: bit i of the result is set when the ray
// meets child i within [tmin, hitT] and lane i is used; entries[i] is where it
// enters.
inline unsigned enteredChildren(const WideBvh::Node& node, const PreparedRay& r, float hitT, float* entries) {
    Lanes8 nearT[3], farT[3];
    for (int axis = 0; axis < 3; ++axis) {
        nearT[axis] = sub8(mul8(load8(node.planes[r.nearRow[axis]]), r.inverse[axis]), r.originTimesInverse[axis]);
        farT[axis] = sub8(mul8(load8(node.planes[r.farRow[axis]]), r.inverse[axis]), r.originTimesInverse[axis]);
    }
    const Lanes8 entry = max8(max8(nearT[0], nearT[1]), max8(nearT[2], r.tmin8));
    const Lanes8 exit = min8(min8(farT[0], farT[1]), min8(farT[2], broadcast8(hitT)));
    store8(entries, entry);
    return atLeast8(exit, entry) & node.usedLanes;
}

// x * wx + y * wy + z * wz, summed left to right, in four lanes.
inline __m128 dot4(const __m128 v[3], const float (*row)[WideBvh::packWidth]) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(v[0], _mm_load_ps(row[0])), _mm_mul_ps(v[1], _mm_load_ps(row[1]))),
                      _mm_mul_ps(v[2], _mm_load_ps(row[2])));
}

// Woop tests of the packs of one leaf; on a nearer hit updates the distance
// and weights of `hit` and `hitLane` (pack x 4 + lane; the walk looks its slot
// up once, at the end). Within a pack the nearest lane wins, the first of
// equals, as testing the slots one by one in slot order would decide.
inline void intersectLeaf(const WideBvh& bvh, int32_t leaf, const PreparedRay& r, BvhTraversal::Hit& hit,
                          int32_t& hitLane) {
    const int32_t first = WideBvh::firstPackOf(leaf);
    const WideBvh::TrianglePack* pack = bvh.packData() + first;
    const WideBvh::TrianglePack* end = pack + WideBvh::packCountOf(leaf);
    for (; pack != end; ++pack) {
        const float(*rows)[WideBvh::packWidth] = pack->rows;
        // t = (W0.w - o . W0.xyz) / (d . W0.xyz)
        const __m128 t =
            _mm_div_ps(_mm_sub_ps(_mm_load_ps(rows[3]), dot4(r.origin, rows)), dot4(r.direction, rows));
        __m128 accepted = _mm_and_ps(_mm_cmpgt_ps(t, r.tmin4), _mm_cmplt_ps(t, _mm_set1_ps(hit.t)));
        if (!_mm_movemask_ps(accepted)) continue;
        // a = W1.w + o . W1.xyz + t (d . W1.xyz), likewise b with W2.
        const __m128 a = _mm_add_ps(_mm_add_ps(_mm_load_ps(rows[7]), dot4(r.origin, rows + 4)),
                                    _mm_mul_ps(t, dot4(r.direction, rows + 4)));
        const __m128 b = _mm_add_ps(_mm_add_ps(_mm_load_ps(rows[11]), dot4(r.origin, rows + 8)),
                                    _mm_mul_ps(t, dot4(r.direction, rows + 8)));
        const __m128 zero = _mm_setzero_ps();
        accepted = _mm_and_ps(accepted, _mm_cmpge_ps(a, zero));
        accepted = _mm_and_ps(accepted, _mm_cmpge_ps(b, zero));
        accepted = _mm_and_ps(accepted, _mm_cmple_ps(_mm_add_ps(a, b), _mm_set1_ps(1.0f)));
        unsigned lanes = unsigned(_mm_movemask_ps(accepted));
        if (!lanes) continue;
        alignas(16) float ts[4], as[4], bs[4];
        _mm_store_ps(ts, t);
        _mm_store_ps(as, a);
        _mm_store_ps(bs, b);
        const int32_t firstLane = int32_t(pack - bvh.packData()) * WideBvh::packWidth;
        for (; lanes; lanes &= lanes - 1) {
            const int lane = __builtin_ctz(lanes);
            if (ts[lane] < hit.t) {
                hit.t = ts[lane];
                hitLane = firstLane + lane;
                _mm_prefetch(reinterpret_cast<const char*>(bvh.slotOfLane() + hitLane), _MM_HINT_T0);
                hit.a = as[lane];
                hit.b = bs[lane];
            }
        }
    }
}

// ---- The walk --------------------------------------------------------------------

// Boxes are still entered this little beyond the nearest hit so far: a
// triangle hit a rounding error nearer than the current hit is not lost to the
// rounding of its box's entry distance, whatever order the boxes come in.
constexpr float kReach = 1.0f + 1.0f / 65536.0f;

// Starts loading a child that waits on the stack, so that its memory is
// near when its turn comes.
inline void prefetchChild(const WideBvh& bvh, int32_t child) {
    const char* bytes;
    int lines;
    if (child >= 0) {
        bytes = reinterpret_cast<const char*>(bvh.nodeData() + child);
        lines = int(sizeof(WideBvh::Node) / 64);
    } else {
        bytes = reinterpret_cast<const char*>(bvh.packData() + WideBvh::firstPackOf(child));
        lines = int(sizeof(WideBvh::TrianglePack) / 64);
    }
    for (int line = 0; line < lines; ++line) _mm_prefetch(bytes + 64 * line, _MM_HINT_T0);
}

struct StackEntry {
    int32_t child;  // as in WideBvh::Node::child
    float entry;    // where the ray enters its box
};

// With `Counting`, also adds what the walk did to `counters`.
template <bool Counting>
void walk(const WideBvh& bvh, const BvhTraversal::Ray& ray, BvhTraversal::Hit& result,
          WideBvhWalk::Counters* counters) {
    // The nearest hit so far, kept local so it can live in registers.
    BvhTraversal::Hit hit = result;
    if (bvh.empty()) return;
    const WideBvh::Node* nodes = bvh.nodeData();
    const PreparedRay r = prepare(ray);
    // Each wide level leaves at most arity - 1 deferred children behind, the
    // deepest node arity before it goes on with the nearest. Entering used
    // lanes only, the walk reaches each node once, from its parent.
    StackEntry stack[WideBvh::walkStackEntries];
    if constexpr (Counting) counters->rays++;
    int top = 0;
    int32_t current = 0;
    int32_t hitLane = -1;
    for (;;) {
        if (current >= 0) {
            alignas(32) float entries[WideBvh::arity];
            const WideBvh::Node& node = nodes[current];
            if constexpr (Counting) counters->nodeVisits++;
            unsigned entered = enteredChildren(node, r, hit.t * kReach, entries);
            if (entered) {
                int lane = __builtin_ctz(entered);
                entered &= entered - 1;
                if (!entered) {
                    current = node.child[lane];
                    continue;
                }
                // Push all entered children, farthest deepest, and go on with
                // the nearest.
                const int base = top;
                stack[top++] = {node.child[lane], entries[lane]};
                prefetchChild(bvh, node.child[lane]);
                do {
                    lane = __builtin_ctz(entered);
                    entered &= entered - 1;
                    const StackEntry e{node.child[lane], entries[lane]};
                    prefetchChild(bvh, e.child);
                    int at = top++;
                    for (; at > base && stack[at - 1].entry < e.entry; --at) stack[at] = stack[at - 1];
                    stack[at] = e;
                } while (entered);
                if constexpr (Counting)
                    if (top > counters->maxStackEntries) counters->maxStackEntries = top;
                current = stack[--top].child;
                continue;
            }
        } else {
            if constexpr (Counting) counters->packTests += WideBvh::packCountOf(current);
            intersectLeaf(bvh, current, r, hit, hitLane);
        }
        // Next deferred child that the ray still enters before its nearest hit.
        do {
            if (top == 0) {
                if (hitLane >= 0) {
                    hit.slot = bvh.slotOfLane()[hitLane];
                    result = hit;
                }
                return;
            }
            --top;
        } while (stack[top].entry > hit.t * kReach);
        current = stack[top].child;
    }
}

}  // namespace

void walkFast(const WideBvh& bvh, const BvhTraversal::Ray& ray, BvhTraversal::Hit& hit) {
    walk<false>(bvh, ray, hit, nullptr);
}

void walkCounting(const WideBvh& bvh, const BvhTraversal::Ray& ray, BvhTraversal::Hit& hit,
                  WideBvhWalk::Counters& counters) {
    walk<true>(bvh, ray, hit, &counters);
}

// Walks taking turns step by step, so that one ray's wait on memory would
// overlap the others' work, measured no faster than this on the demo's rays:
// each walk already requests the children it defers.
void walkMany(const WideBvh& bvh, const BvhTraversal::Ray* rays, BvhTraversal::Hit* hits, int count) {
    for (int i = 0; i < count; ++i) walk<false>(bvh, rays[i], hits[i], nullptr);
}
