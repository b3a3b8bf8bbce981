// Surface access by byte offset and row, boundary modes, binding checks.
#include <gtest/gtest.h>

#include <vector>

#include "device/Runtime.h"

using namespace device;

namespace {

// A 3 x 2 array of 16-byte texels that surfaces may be bound to; texel (x, y)
// holds (x, y, 7, 0).
class TexelArray {
public:
    // Uses EXPECT because the ASSERT macros return from the enclosing function, which a
    // constructor does not allow. A failed allocation is therefore reported but does not stop the
    // test.
    TexelArray() {
        cudaChannelFormatDesc desc = cudaCreateChannelDesc<uint4>();
        EXPECT_EQ(cudaMallocArray(&array, &desc, 3, 2, cudaArraySurfaceLoadStore), cudaSuccess);
        std::vector<uint4> host;
        for (unsigned y = 0; y < 2; ++y) {
            for (unsigned x = 0; x < 3; ++x) host.push_back({x, y, 7, 0});
        }
        // Source pitch and row width are both 48 bytes, three texels of 16 with no padding.
        EXPECT_EQ(cudaMemcpy2DToArray(array, 0, 0, host.data(), 48, 48, 2, cudaMemcpyHostToDevice), cudaSuccess);
    }
    // The array goes away with this object, so a surface bound to it must not be used afterwards.
    ~TexelArray() { cudaFreeArray(array); }

    // Copies one texel back to the host without going through a surface, so surface writes are
    // checked by independent means. The column is given in bytes, x * 16, and the row as a plain
    // index.
    uint4 texel(int x, int y) const {
        uint4 value{};
        EXPECT_EQ(cudaMemcpy2DFromArray(&value, 16, array, x * 16, y, 16, 1, cudaMemcpyDeviceToHost), cudaSuccess);
        return value;
    }

    cudaArray_t array = nullptr;
};

}  // namespace

TEST(SurfaceReference, ReadsAndWritesByByteOffsetAndRow) {
    TexelArray texels;
    SurfaceReference surf;
    ASSERT_EQ(cudaBindSurfaceToArray(surf, texels.array), cudaSuccess);
    EXPECT_EQ(surf.channelDesc, cudaCreateChannelDesc<uint4>());

    // The x argument counts bytes and y counts rows: byte 32 of row 1 is texel (2, 1).
    uint4 read = surf2Dread<uint4>(surf, 2 * 16, 1);
    EXPECT_EQ(read.x, 2u);
    EXPECT_EQ(read.y, 1u);
    // Narrower reads at any byte offset: the third word of texel (1, 0).
    EXPECT_EQ(surf2Dread<unsigned>(surf, 16 + 8, 0), 7u);

    // A 3 x 2 block puts one thread on each texel, so no thread reads what another has written.
    // Texel (1, 1) goes from (1, 1, 7, 0) to (11, 21, 7, 99).
    ASSERT_EQ(launch(dim3(1), dim3(3, 2),
                     [&](const ThreadContext& t) {
                         uint4 v = surf2Dread<uint4>(surf, int(t.threadIdx.x) * 16, int(t.threadIdx.y));
                         surf2Dwrite(make_uint4(v.x + 10, v.y + 20, v.z, 99), surf, int(t.threadIdx.x) * 16,
                                     int(t.threadIdx.y));
                     }),
              cudaSuccess);
    uint4 written = texels.texel(1, 1);
    EXPECT_EQ(written.x, 11u);
    EXPECT_EQ(written.y, 21u);
    EXPECT_EQ(written.w, 99u);
}

TEST(SurfaceReference, OutOfRangeAccessFollowsTheBoundaryMode) {
    TexelArray texels;
    SurfaceReference surf;
    ASSERT_EQ(cudaBindSurfaceToArray(surf, texels.array), cudaSuccess);

    // Trap: nothing is written, the read gives zero, the launch fails.
    uint4 trapped = {1, 1, 1, 1};
    // No mode is passed, so both accesses use the default, trap. A row is 48 bytes, so offset 48
    // is the first byte outside; in tightly packed rows it would land on texel (0, 1), which is
    // checked below.
    EXPECT_EQ(launch(dim3(1), dim3(1),
                     [&](const ThreadContext&) {
                         surf2Dwrite(make_uint4(5, 5, 5, 5), surf, 3 * 16, 0);  // one texel past the row
                         trapped = surf2Dread<uint4>(surf, 0, 2);               // one row past the end
                     }),
              cudaErrorLaunchFailure);
    // The variable started at 1, so 0 shows that the read really delivered zeros.
    EXPECT_EQ(trapped.x, 0u);
    EXPECT_EQ(texels.texel(0, 1).x, 0u);  // the next row's first texel is untouched
    EXPECT_EQ(launch(dim3(1), dim3(1), [](const ThreadContext&) {}), cudaSuccess)
        << "the fault belongs to the launch that raised it";

    // Zero and clamp modes do not fail the launch.
    uint4 zero = {1, 1, 1, 1}, clamped = {};
    // The read at -16 is one texel left of the row. The clamped read at byte 1600, row -3, is
    // pulled back to column 2, row 0.
    EXPECT_EQ(launch(dim3(1), dim3(1),
                     [&](const ThreadContext&) {
                         zero = surf2Dread<uint4>(surf, -16, 0, cudaBoundaryModeZero);
                         clamped = surf2Dread<uint4>(surf, 100 * 16, -3, cudaBoundaryModeClamp);
                         surf2Dwrite(make_uint4(8, 8, 8, 8), surf, 5 * 16, 1, cudaBoundaryModeZero);
                     }),
              cudaSuccess);
    EXPECT_EQ(zero.x, 0u);
    // Texels hold 7 in z, so a zero here cannot have come from a neighbouring texel.
    EXPECT_EQ(zero.z, 0u);
    EXPECT_EQ(clamped.x, 2u);  // texel (2, 0)
    EXPECT_EQ(clamped.y, 0u);
    EXPECT_EQ(clamped.z, 7u);
}

// One array lacks the surface flag; the other has it but is layered, so the flag alone is not
// enough for a bind.
TEST(SurfaceReference, BindsOnlyToArraysMadeForSurfaceAccess) {
    cudaChannelFormatDesc desc = cudaCreateChannelDesc<uchar4>();
    cudaArray_t plain = nullptr, layered = nullptr;
    ASSERT_EQ(cudaMallocArray(&plain, &desc, 4, 4), cudaSuccess);
    ASSERT_EQ(
        cudaMalloc3DArray(&layered, &desc, make_cudaExtent(4, 4, 2), cudaArrayLayered | cudaArraySurfaceLoadStore),
        cudaSuccess);
    SurfaceReference surf;
    EXPECT_EQ(cudaBindSurfaceToArray(surf, plain), cudaErrorInvalidValue);
    EXPECT_EQ(cudaBindSurfaceToArray(surf, layered), cudaErrorInvalidValue);
    EXPECT_EQ(cudaBindSurfaceToArray(surf, nullptr), cudaErrorInvalidValue);
    // Follows three refused binds on the same reference, none of which may leave it partly bound.
    EXPECT_EQ(surf2Dread<unsigned>(surf, 0, 0, cudaBoundaryModeZero), 0u) << "still unbound";
    cudaFreeArray(plain);
    cudaFreeArray(layered);
}
