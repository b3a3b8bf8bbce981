// Texture fetch semantics: filtering weights, address modes, normalised
// coordinates, pitched and layered addressing, read modes, binding checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "device/Runtime.h"

using namespace device;

namespace {

// A 4 x 3 float image in pitched device memory (pitch > row bytes, so a fetch
// that ignored the pitch would read the wrong rows). Texel (x, y) = 10 y + x,
// or, with a hot texel, 1 at that texel and 0 elsewhere.
class PitchedImage {
public:
    // Width and height differ, so a fetch that mixes up the axes gives a wrong texel or clamps in
    // the wrong place.
    static constexpr int kWidth = 4, kHeight = 3;

    // A negative hotX selects the gradient, and hotY is then ignored. In the gradient the tens
    // digit is the row and the units digit the column, so a result of 22 names texel (2, 2) at
    // once.
    explicit PitchedImage(int hotX = -1, int hotY = -1) {
        EXPECT_EQ(cudaMallocPitch(&data, &pitch, kWidth * sizeof(float), kHeight), cudaSuccess);
        // A precondition of the tests, not just a check of the allocator: with a pitch of exactly
        // 16 bytes, a fetch that ignored the pitch would still pass.
        EXPECT_GT(pitch, kWidth * sizeof(float));
        std::vector<float> host(kWidth * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                host[y * kWidth + x] = hotX < 0 ? float(10 * y + x) : float(x == hotX && y == hotY);
            }
        }
        // The host rows are packed at 16 bytes and the device rows lie pitch bytes apart, so the
        // copy has to be told both.
        EXPECT_EQ(cudaMemcpy2D(data, pitch, host.data(), kWidth * sizeof(float), kWidth * sizeof(float), kHeight,
                               cudaMemcpyHostToDevice),
                  cudaSuccess);
    }
    // References bound to this image must not fetch after this point.
    ~PitchedImage() { cudaFree(data); }

    // ASSERT needs a void function and leaves only this one when it fails; the calling test
    // carries on and its fetches then report the failure. The filter and address settings of tex
    // are not touched here.
    void bind(TextureReference<float>& tex) const {
        ASSERT_EQ(cudaBindTexture2D(nullptr, tex, data, cudaCreateChannelDesc<float>(), kWidth, kHeight, pitch),
                  cudaSuccess);
    }

    // Public, like the pitch, so that the binding checks can pass the real pointer together with
    // wrong sizes.
    float* data = nullptr;
    size_t pitch = 0;
};

// Short names for the tables below.
constexpr cudaTextureFilterMode Point = cudaFilterModePoint, Linear = cudaFilterModeLinear;
constexpr cudaTextureAddressMode Clamp = cudaAddressModeClamp, Wrap = cudaAddressModeWrap,
                                 Mirror = cudaAddressModeMirror, Border = cudaAddressModeBorder;

// One row of a fetch table. With normalized at 0, x and y are in texels; at 1 they are fractions
// of the image size, so x = 0.6 on four columns means 2.4.
struct FetchCase {
    const char* what;
    cudaTextureFilterMode filter;
    cudaTextureAddressMode address;
    int normalized;
    float x, y;
    float expected;
};

// Returns a reference that is set up but not yet bound; the caller binds it before fetching. Both
// axes get the same address mode.
TextureReference<float> configured(const FetchCase& c) {
    TextureReference<float> tex;
    tex.filterMode = c.filter;
    tex.addressMode[0] = tex.addressMode[1] = c.address;
    tex.normalized = c.normalized;
    return tex;
}

}  // namespace

// With one texel at 1 and the rest 0, a linear fetch returns that texel's weight:
// sample at (x - 0.5, y - 0.5), weights (1 - fx)(1 - fy) ... fx fy.
TEST(TextureReference, LinearFilteringWeighsTheFourNeighboursAroundCoordinateMinusHalf) {
    // Worked example: (1.75, 2.25) less a half is (1.25, 1.75), so the base texel is (1, 1) with
    // fx = 0.25 and fy = 0.75, and its weight is 0.75 * 0.25 = 0.1875. At (1.25, 1.25) the base is
    // (0, 0), and the hot texel weighs fx * fy = 0.5625.
    const FetchCase cases[] = {
        {"at the texel centre", Linear, Clamp, 0, 1.5f, 1.5f, 1.0f},
        {"half way to the right neighbour", Linear, Clamp, 0, 2.0f, 1.5f, 0.5f},
        {"fx 0.25, fy 0.75 from it", Linear, Clamp, 0, 1.75f, 2.25f, 0.1875f},
        {"as the lower-right texel, 0.75 x 0.75", Linear, Clamp, 0, 1.25f, 1.25f, 0.5625f},
        {"out of its footprint", Linear, Clamp, 0, 2.5f, 2.5f, 0.0f},
        {"point: floor of the coordinate", Point, Clamp, 0, 1.0f, 1.99f, 1.0f},
        {"point: the next texel", Point, Clamp, 0, 2.0f, 1.5f, 0.0f},
    };
    // The hot texel has neighbours on all sides, so the address mode plays no part in the
    // footprints that touch it.
    PitchedImage image(1, 1);
    for (const FetchCase& c : cases) {
        TextureReference<float> tex = configured(c);
        image.bind(tex);
        EXPECT_FLOAT_EQ(tex2D(tex, c.x, c.y), c.expected) << c.what;
    }
}

// Texel (x, y) = 10 y + x on a 4 x 3 image.
TEST(TextureReference, AddressModesAndNormalisedCoordinates) {
    // Linear cases scale first, then subtract the half. Wrap at x = 0 samples at -0.5, so columns
    // 3 and 0 count half each: 1.5, plus 10 for row 1, is 11.5. Wrapped point (1.3, -0.1) becomes
    // (0.3, 0.9), or texel (1, 2) = 21. Mirroring turns 1.1 into 0.9, column 3. With border,
    // column -1 adds nothing, leaving half of texel (0, 1), 5.
    const FetchCase cases[] = {
        {"pitched rows: texel (2, 2)", Point, Clamp, 0, 2.5f, 2.5f, 22.0f},
        {"clamp: left of the image", Point, Clamp, 0, -5.0f, 1.5f, 10.0f},
        {"clamp: beyond the corner", Point, Clamp, 0, 10.0f, 10.0f, 23.0f},
        {"clamp, linear: the edge texel repeats", Linear, Clamp, 0, 0.0f, 1.5f, 10.0f},
        {"clamp, linear: the far corner", Linear, Clamp, 0, 4.0f, 3.0f, 23.0f},
        {"normalised point: (0.6, 0.5) -> (2.4, 1.5)", Point, Clamp, 1, 0.6f, 0.5f, 12.0f},
        {"normalised linear: (0.5, 0.5) -> (2, 1.5)", Linear, Clamp, 1, 0.5f, 0.5f, 11.5f},
        {"wrap, linear, x = 0 blends columns 3 and 0", Linear, Wrap, 1, 0.0f, 0.5f, 11.5f},
        {"wrap, linear, y = 0 blends rows 2 and 0", Linear, Wrap, 1, 1.5f / 4, 0.0f, 11.0f},
        {"wrap, point, beyond 1 and below 0", Point, Wrap, 1, 1.3f, -0.1f, 21.0f},
        {"wrap needs normalised coordinates: clamps", Point, Wrap, 0, -1.0f, 1.5f, 10.0f},
        {"mirror: just past the right edge", Point, Mirror, 1, 1.1f, 0.5f, 13.0f},
        {"mirror: just left of 0", Point, Mirror, 1, -0.1f, 0.5f, 10.0f},
        {"border: outside texels are zero", Linear, Border, 0, 0.0f, 1.5f, 5.0f},
        {"border: point outside", Point, Border, 0, 4.5f, 0.5f, 0.0f},
    };
    PitchedImage image;
    for (const FetchCase& c : cases) {
        TextureReference<float> tex = configured(c);
        image.bind(tex);
        EXPECT_FLOAT_EQ(tex2D(tex, c.x, c.y), c.expected) << c.what;
    }
}

// The image is bound once, before the modes change. A bind that froze the filter or the
// normalisation would keep returning the first result.
TEST(TextureReference, ModesChangedAfterBindingTakeEffectAtTheNextFetch) {
    PitchedImage image;
    TextureReference<float> tex;
    image.bind(tex);
    EXPECT_FLOAT_EQ(tex2D(tex, 2.0f, 1.5f), 12.0f);  // point, as declared
    tex.filterMode = cudaFilterModeLinear;
    // x = 2.0 samples at 1.5, half way between 11 and 12.
    EXPECT_FLOAT_EQ(tex2D(tex, 2.0f, 1.5f), 11.5f);
    tex.normalized = 1;
    // On 4 x 3 texels (0.5, 0.5) is (2, 1.5), the same place as before, so only the units of the
    // coordinate have changed.
    EXPECT_FLOAT_EQ(tex2D(tex, 0.5f, 0.5f), 11.5f);
    tex.filterMode = cudaFilterModePoint;
    EXPECT_FLOAT_EQ(tex2D(tex, 0.5f, 0.5f), 12.0f);
}

// Converting NaN, infinity or 3e9 to a 32-bit int is undefined in C++, so a fetch has to bring the
// coordinate into range before it computes a texel index.
TEST(TextureReference, NonFiniteAndHugeCoordinatesReadAnEdgeTexel) {
    PitchedImage image;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (cudaTextureFilterMode filter : {cudaFilterModePoint, cudaFilterModeLinear}) {
        for (cudaTextureAddressMode mode : {cudaAddressModeClamp, cudaAddressModeWrap, cudaAddressModeMirror}) {
            TextureReference<float> tex;
            tex.filterMode = filter;
            tex.addressMode[0] = tex.addressMode[1] = mode;
            tex.normalized = 1;
            image.bind(tex);
            for (float v : {nan, inf, -inf, 3e9f, -3e9f}) {
                float r = tex2D(tex, v, v);
                // 0 and 23 are the smallest and largest texels. The test is written with >= and <=
                // so that a NaN result fails it too.
                EXPECT_TRUE(r >= 0.0f && r <= 23.0f) << "coordinate " << v << " gave " << r;
            }
        }
    }
}

// The hundreds digit of a result names the layer, the tens digit the row and the units digit the
// column.
TEST(TextureReference, LayeredFetchReadsItsLayerAndClampsTheLayerIndex) {
    // 2 x 2 texels per layer, 3 layers, texel = 100 layer + 10 y + x.
    cudaChannelFormatDesc desc = cudaCreateChannelDesc<float>();
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMalloc3DArray(&array, &desc, make_cudaExtent(2, 2, 3), cudaArrayLayered), cudaSuccess);
    std::vector<float> staging;
    // Layer outermost, then row, then column: the order in which the 3-D copy walks through the
    // source memory.
    for (int layer = 0; layer < 3; ++layer) {
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x) staging.push_back(float(100 * layer + 10 * y + x));
        }
    }
    cudaMemcpy3DParms copy;
    // Rows are 8 bytes apart and a layer is 2 rows high, so the copy finds each next layer 16
    // bytes further on.
    copy.srcPtr = make_cudaPitchedPtr(staging.data(), 2 * sizeof(float), 2, 2);
    copy.dstArray = array;
    // Width is in texels, not bytes, because an array takes part in the copy. The depth is the
    // number of layers.
    copy.extent = make_cudaExtent(2, 2, 3);
    copy.kind = cudaMemcpyHostToDevice;
    ASSERT_EQ(cudaMemcpy3D(&copy), cudaSuccess);

    TextureReference<float> tex;
    ASSERT_EQ(cudaBindTextureToArray(tex, array), cudaSuccess);
    // In the linear case on layer 0, y = 2.0 samples at 1.5, between row 1 and the missing row 2.
    // Clamping repeats row 1 and gives 10.5; running on into the first row of layer 1 would give
    // 55.5.
    struct Case {
        float x, y;
        int layer;
        cudaTextureFilterMode filter;
        float expected;
    } cases[] = {
        {0.5f, 1.5f, 2, cudaFilterModePoint, 210.0f},
        {1.5f, 0.5f, 1, cudaFilterModePoint, 101.0f},
        {1.0f, 1.5f, 1, cudaFilterModeLinear, 110.5f},
        {1.0f, 2.0f, 0, cudaFilterModeLinear, 10.5f},  // bottom edge clamps inside layer 0
        {0.5f, 0.5f, 7, cudaFilterModePoint, 200.0f},  // layer clamped to 2
        {0.5f, 0.5f, -1, cudaFilterModePoint, 0.0f},   // layer clamped to 0
    };
    for (const Case& c : cases) {
        // The reference stays bound through all the cases; only its filter changes between
        // fetches.
        tex.filterMode = c.filter;
        EXPECT_FLOAT_EQ(tex2DLayered(tex, c.x, c.y, c.layer), c.expected)
            << "(" << c.x << ", " << c.y << ") layer " << c.layer;
    }
    // The last case left the filter at point, so this reads exactly texel (1, 1).
    EXPECT_FLOAT_EQ(tex2D(tex, 1.5f, 1.5f), 11.0f);  // a 2-D fetch reads layer 0
    // Unbound before the array is freed, so the reference never points at released memory.
    cudaUnbindTexture(tex);
    EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
}

TEST(TextureReference, NormalisedFloatReadModeScalesBytesAndFiltersLikeFloats) {
    // 2 x 2 RGBA8: red, green / blue, white.
    const uchar4 texels[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    cudaChannelFormatDesc desc = cudaCreateChannelDesc(8, 8, 8, 8, cudaChannelFormatKindUnsigned);
    cudaArray_t array = nullptr;
    // A layered array with a single layer, so that tex2DLayered can be used with layer 0.
    ASSERT_EQ(cudaMalloc3DArray(&array, &desc, make_cudaExtent(2, 2, 1), cudaArrayLayered), cudaSuccess);
    ASSERT_EQ(cudaMemcpy2DToArray(array, 0, 0, texels, 8, 8, 2, cudaMemcpyHostToDevice), cudaSuccess);
    // In this read mode a byte of 255 is returned as 1.0, and the fetch yields float4 although the
    // texels are uchar4.
    TextureReference<uchar4, cudaReadModeNormalizedFloat> tex;
    ASSERT_EQ(cudaBindTextureToArray(tex, array), cudaSuccess);
    tex.normalized = 1;
    tex.addressMode[0] = tex.addressMode[1] = cudaAddressModeWrap;

    // (0.25, 0.75) on 2 x 2 texels is (0.5, 1.5), the centre of column 0, row 1.
    float4 blue = tex2DLayered(tex, 0.25f, 0.75f, 0);
    EXPECT_FLOAT_EQ(blue.x, 0.0f);
    EXPECT_FLOAT_EQ(blue.z, 1.0f);
    EXPECT_FLOAT_EQ(blue.w, 1.0f);

    // At the corner, wrap blends all four texels equally.
    tex.filterMode = cudaFilterModeLinear;
    // The sample lies at (-0.5, -0.5), so each texel weighs a quarter. Every colour channel is
    // full in two of the four texels, which gives 0.5, while alpha is full in all four.
    float4 mean = tex2DLayered(tex, 0.0f, 0.0f, 0);
    EXPECT_FLOAT_EQ(mean.x, 0.5f);
    EXPECT_FLOAT_EQ(mean.y, 0.5f);
    EXPECT_FLOAT_EQ(mean.z, 0.5f);
    EXPECT_FLOAT_EQ(mean.w, 1.0f);
    cudaUnbindTexture(tex);
    EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
}

// Both sizes are 4 here, while the image in the address mode table has three rows, so wrapping is
// covered for a size that is a power of two and one that is not.
TEST(TextureReference, WrapOnPowerOfTwoSizesBlendsAcrossBothEdges) {
    // 4 x 4, texel (x, y) = 10 y + x, so a blend is 10 E[y] + E[x].
    float* data = nullptr;
    size_t pitch = 0;
    ASSERT_EQ(cudaMallocPitch(&data, &pitch, 16, 4), cudaSuccess);
    std::vector<float> host;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) host.push_back(float(10 * y + x));
    }
    ASSERT_EQ(cudaMemcpy2D(data, pitch, host.data(), 16, 16, 4, cudaMemcpyHostToDevice), cudaSuccess);
    TextureReference<float> tex;
    ASSERT_EQ(cudaBindTexture2D(nullptr, tex, data, cudaCreateChannelDesc<float>(), 4, 4, pitch), cudaSuccess);
    tex.normalized = 1;
    tex.filterMode = cudaFilterModeLinear;
    tex.addressMode[0] = tex.addressMode[1] = cudaAddressModeWrap;
    // First case: x = 0.25 - 0.5 = -0.25 gives 3 * 0.25 = 0.75, and y = 4 - 0.5 = 3.5 gives 1.5
    // rows, 15.75 in all. In the second, y = -0.25 - 0.5 = -0.75 weighs row 3 by 0.75, or 2.25
    // rows, and x = 1.5 brings it to 24.
    const struct {
        float u, v, expected;
    } cases[] = {
        {0.25f / 4, 1.0f, 10 * 1.5f + 0.75f},       // x: 1/4 of column 3, 3/4 of column 0; y: rows 3 and 0
        {2.0f / 4, -0.25f / 4, 10 * 2.25f + 1.5f},  // y: 3/4 of row 3, 1/4 of row 0
        {1.5f / 4, 1.5f / 4 + 1, 11.0f},            // inside, one period on
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(tex2D(tex, c.u, c.v), c.expected) << c.u << ", " << c.v;
    cudaFree(data);
}

TEST(TextureReference, SignedBytesReadAsMinusOneToOne) {
    // Signed bytes are scaled by 1/127, so -127 is already -1. -128 would come to about -1.008 and
    // has to be limited to -1.
    const char4 texel = {-128, -127, 0, 127};
    cudaChannelFormatDesc desc = cudaCreateChannelDesc<char4>();
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMallocArray(&array, &desc, 1, 1), cudaSuccess);
    ASSERT_EQ(cudaMemcpy2DToArray(array, 0, 0, &texel, 4, 4, 1, cudaMemcpyHostToDevice), cudaSuccess);
    TextureReference<char4, cudaReadModeNormalizedFloat> tex;
    ASSERT_EQ(cudaBindTextureToArray(tex, array), cudaSuccess);
    float4 v = tex2D(tex, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(v.x, -1.0f);
    EXPECT_FLOAT_EQ(v.y, -1.0f);
    EXPECT_FLOAT_EQ(v.z, 0.0f);
    EXPECT_FLOAT_EQ(v.w, 1.0f);
    cudaFreeArray(array);
}

TEST(TextureReference, IntegerTexelsAreAlwaysPointSampled) {
    uint2* data = nullptr;
    size_t pitch = 0;
    ASSERT_EQ(cudaMallocPitch(&data, &pitch, 2 * sizeof(uint2), 1), cudaSuccess);
    // The large value has its top bit set, so it comes back intact only if the fetch keeps all 32
    // bits unsigned.
    const uint2 row[] = {{1, 0xFFFF0000u}, {3, 5}};
    // A plain copy will do because there is only one row, so the pitch never comes into play.
    ASSERT_EQ(cudaMemcpy(data, row, sizeof row, cudaMemcpyHostToDevice), cudaSuccess);
    TextureReference<uint2> tex;
    ASSERT_EQ(cudaBindTexture2D(nullptr, tex, data,
                                cudaCreateChannelDesc(32, 32, 0, 0, cudaChannelFormatKindUnsigned), 2, 1, pitch),
              cudaSuccess);
    // Linear is requested on purpose. A blend at x = 1.0 would give (1 + 3) / 2 = 2 in the first
    // word, whereas the second texel holds 3.
    tex.filterMode = cudaFilterModeLinear;
    uint2 right = tex2D(tex, 1.0f, 0.5f);  // floor(1.0): the second texel, not a blend
    EXPECT_EQ(right.x, 3u);
    EXPECT_EQ(right.y, 5u);
    uint2 left = tex2D(tex, 0.5f, 0.5f);
    EXPECT_EQ(left.y, 0xFFFF0000u);
    cudaFree(data);
}

TEST(TextureReference, OneDimensionalFetchReadsElementsAndZeroOutside) {
    float4* nodes = nullptr;
    const float4 host[] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    ASSERT_EQ(cudaMalloc(&nodes, sizeof host), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(nodes, host, sizeof host, cudaMemcpyHostToDevice), cudaSuccess);
    TextureReference<float4> tex;
    // Starts at a value other than 0, so the check below shows that the bind wrote the offset.
    size_t offset = 99;
    ASSERT_EQ(cudaBindTexture(&offset, tex, nodes,
                              cudaCreateChannelDesc(32, 32, 32, 32, cudaChannelFormatKindFloat), sizeof host),
              cudaSuccess);
    EXPECT_EQ(offset, 0u);
    // The index counts float4 elements, not bytes: element 1 is {5, 6, 7, 8}. The bound 48 bytes
    // hold elements 0 to 2, so 3 and -1 are outside.
    EXPECT_FLOAT_EQ(tex1Dfetch(tex, 1).z, 7.0f);
    EXPECT_FLOAT_EQ(tex1Dfetch(tex, 2).w, 12.0f);
    EXPECT_FLOAT_EQ(tex1Dfetch(tex, 3).x, 0.0f);
    EXPECT_FLOAT_EQ(tex1Dfetch(tex, -1).x, 0.0f);
    cudaUnbindTexture(tex);
    // Element 0 still holds 1 in memory, so a zero shows that the binding is gone.
    EXPECT_FLOAT_EQ(tex1Dfetch(tex, 0).x, 0.0f);
    cudaFree(nodes);
}

// The reference is never bound, and each kind of fetch must notice that before it touches memory,
// even with a layer index of 3.
TEST(TextureReference, UnboundReferencesReadZero) {
    TextureReference<float2> tex;
    for (cudaTextureFilterMode filter : {cudaFilterModePoint, cudaFilterModeLinear}) {
        tex.filterMode = filter;
        EXPECT_FLOAT_EQ(tex2D(tex, 0.5f, 0.5f).x, 0.0f);
        EXPECT_FLOAT_EQ(tex2DLayered(tex, 0.5f, 0.5f, 3).y, 0.0f);
    }
    EXPECT_FLOAT_EQ(tex1Dfetch(tex, 0).x, 0.0f);
}

TEST(TextureReference, BindingsAreCheckedAndAFailedBindKeepsThePreviousOne) {
    PitchedImage image;
    TextureReference<float> tex;
    image.bind(tex);
    // 256 bytes, ample for three rows of 16, so the host memory case can fail only for the kind of
    // pointer.
    std::vector<float> host(64);
    const cudaChannelFormatDesc f32 = cudaCreateChannelDesc<float>();
    const cudaChannelFormatDesc f32x2 = cudaCreateChannelDesc<float2>();
    // The binds run while this table is being initialised, one after another in the order listed
    // and all on the same reference. The loop below only compares the stored results.
    struct Case {
        const char* what;
        cudaError status;
        cudaError expected;
    } cases[] = {
        {"element size differs from the format",
         cudaBindTexture2D(nullptr, tex, image.data, f32x2, 4, 3, image.pitch), cudaErrorInvalidChannelDescriptor},
        {"host memory", cudaBindTexture2D(nullptr, tex, host.data(), f32, 4, 3, 16),
         cudaErrorInvalidDevicePointer},
        {"pitch shorter than a row", cudaBindTexture2D(nullptr, tex, image.data, f32, 4, 3, 8),
         cudaErrorInvalidPitchValue},
        {"more rows than allocated", cudaBindTexture2D(nullptr, tex, image.data, f32, 4, 30, image.pitch),
         cudaErrorInvalidDevicePointer},
        {"empty 1-D range", cudaBindTexture(nullptr, tex, image.data, f32, 0), cudaErrorInvalidValue},
        {"1-D range past the allocation", cudaBindTexture(nullptr, tex, image.data, f32, 100000),
         cudaErrorInvalidDevicePointer},
        {"no array", cudaBindTextureToArray(tex, nullptr), cudaErrorInvalidValue},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
    // Row 2 is found only with the original pointer and pitch; had any refused bind left its own
    // values behind, this fetch could no longer be relied on to give 22.
    EXPECT_FLOAT_EQ(tex2D(tex, 2.5f, 2.5f), 22.0f);  // still the first binding
}
