// Device memory, arrays, symbols, statuses and their texts.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "device/Runtime.h"

using namespace device;

namespace {

// A record the kernels would read, with a pointer symbol beside it.
struct Record {
    // On the usual ABIs the two shorts fill bytes 0 to 3 and the floats follow at 4, so the record
    // is 28 bytes long and values[5] lies at offset 24. The bounds cases below rest on this
    // layout.
    unsigned short width, height;
    float values[6];
};
// Plain globals serve as the symbols, so the test can read them directly after a copy as well as
// through cudaMemcpyFromSymbol.
Record g_record;
Record* g_recordPointer;

}  // namespace

// Follows one symbol through writes at its start and its end, a read back, and refused copies,
// then checks that the refused ones left the earlier values in place.
TEST(DeviceMemory, SymbolCopiesHonourOffsetAndSizeOfTheSymbol) {
    g_record = Record{};
    const unsigned short size[2] = {1280, 768};
    ASSERT_EQ(cudaMemcpyToSymbol(g_record, size, sizeof size), cudaSuccess);
    const float value = 2.5f;
    // The offset is in bytes: 4 + 5 * 4 = 24, so these four bytes are the last float and end
    // exactly at the symbol's end.
    ASSERT_EQ(cudaMemcpyToSymbol(g_record, &value, 4, offsetof(Record, values) + 5 * 4), cudaSuccess);
    EXPECT_EQ(g_record.width, 1280);
    EXPECT_EQ(g_record.height, 768);
    EXPECT_FLOAT_EQ(g_record.values[5], 2.5f);

    float back = 0;
    ASSERT_EQ(cudaMemcpyFromSymbol(&back, g_record, 4, offsetof(Record, values) + 5 * 4), cudaSuccess);
    EXPECT_FLOAT_EQ(back, 2.5f);

    // An 8-byte copy of a device address into a pointer symbol.
    Record* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, sizeof(Record)), cudaSuccess);
    // The destination is the pointer variable itself, not the record it points to, so the size is
    // that of an address.
    ASSERT_EQ(cudaMemcpyToSymbol(g_recordPointer, &device, 8), cudaSuccess);
    EXPECT_EQ(g_recordPointer, device);
    cudaFree(device);

    // Past the end of the symbol, or the wrong direction: refused, nothing written.
    const float big[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // Starts at byte 24 and asks for 8, which would end at 32, four bytes past the 28-byte record.
    EXPECT_EQ(cudaMemcpyToSymbol(g_record, big, 8, sizeof(Record) - 4), cudaErrorInvalidValue);
    // Asks for 36 bytes, more than the symbol and also more than the host array holds, so the size
    // has to be refused before anything is read.
    EXPECT_EQ(cudaMemcpyToSymbol(g_record, big, sizeof big + 4), cudaErrorInvalidValue);
    // Four bytes at offset 0 would fit, so the direction alone causes this status.
    EXPECT_EQ(cudaMemcpyToSymbol(g_record, big, 4, 0, cudaMemcpyDeviceToHost), cudaErrorInvalidMemcpyDirection);
    // The source was all nines, so even a partly performed copy would show in the last float or in
    // the width.
    EXPECT_FLOAT_EQ(g_record.values[5], 2.5f);
    EXPECT_EQ(g_record.width, 1280);
}

// Walks one block through its life: an inner pointer is refused and leaves the block live, the
// exact pointer frees it once, and a repeat is answered with a status.
TEST(DeviceMemory, FreeAcceptsOnlyLiveAllocations) {
    void* p = nullptr;
    ASSERT_EQ(cudaMalloc(&p, 1000), cudaSuccess);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kAllocationAlignment, 0u);
    EXPECT_EQ(cudaFree(static_cast<char*>(p) + 8), cudaErrorInvalidDevicePointer);
    EXPECT_EQ(cudaFree(p), cudaSuccess);
    EXPECT_EQ(cudaFree(p), cudaErrorInvalidDevicePointer);
    // Null counts as nothing to free and succeeds, unlike an address that cudaMalloc did not hand
    // out.
    EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
    int onStack = 0;
    EXPECT_EQ(cudaFree(&onStack), cudaErrorInvalidDevicePointer);
}

// The room for a copy is counted from the pointer given to the end of its allocation, so a pointer
// into the middle is valid but has less room.
TEST(DeviceMemory, CopiesStayInsideTheirAllocation) {
    unsigned char* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 16), cudaSuccess);
    unsigned char host[32];
    std::memset(host, 0xAB, sizeof host);
    EXPECT_EQ(cudaMemcpy(d, host, 16, cudaMemcpyHostToDevice), cudaSuccess);
    // From d + 8 just 8 of the 16 bytes remain, so a size that fitted from d is now refused.
    EXPECT_EQ(cudaMemcpy(d + 8, host, 16, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
    // The host buffer has 32 bytes, so the device side is what makes 17 too many.
    EXPECT_EQ(cudaMemcpy(host, d, 17, cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemcpy(host, host + 16, 16, cudaMemcpyDeviceToHost), cudaErrorInvalidValue)
        << "host memory is not device memory";
    EXPECT_EQ(cudaMemcpy(d, host, 4, static_cast<cudaMemcpyKind>(9)), cudaErrorInvalidMemcpyDirection);
    EXPECT_EQ(cudaMemset(d, 0, 17), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemset(d, 0x11, 16), cudaSuccess);
    // The last byte shows that the accepted fill reached the end of the block.
    EXPECT_EQ(d[15], 0x11);
    cudaFree(d);
}

TEST(DeviceMemory, PitchedRowsAreAlignedAndDistinct) {
    float* d = nullptr;
    size_t pitch = 0;
    // The width is given in bytes, here 1280 elements of 8 bytes, and the pitch comes back in
    // bytes too.
    ASSERT_EQ(cudaMallocPitch(&d, &pitch, 1280 * 8, 768), cudaSuccess);
    EXPECT_GE(pitch, 1280u * 8);
    EXPECT_EQ(pitch % kPitchAlignment, 0u);
    cudaFree(d);
    ASSERT_EQ(cudaMallocPitch(&d, &pitch, 3 * 4, 2), cudaSuccess);
    // A 12-byte row is padded to one whole alignment unit, the smallest pitch that keeps the
    // second row aligned.
    EXPECT_EQ(pitch, kPitchAlignment);
    const float rows[2][3] = {{1, 2, 3}, {4, 5, 6}};
    ASSERT_EQ(cudaMemcpy2D(d, pitch, rows, 12, 12, 2, cudaMemcpyHostToDevice), cudaSuccess);
    // The pitch counts bytes, so the step to row 1 is made on a char pointer; element 2 of that
    // row is the 6.
    EXPECT_FLOAT_EQ(reinterpret_cast<float*>(reinterpret_cast<char*>(d) + pitch)[2], 6.0f);
    // A pitch of 8 is shorter than the 12 bytes copied per row, so rows would overlap.
    EXPECT_EQ(cudaMemcpy2D(d, 8, rows, 12, 12, 2, cudaMemcpyHostToDevice), cudaErrorInvalidPitchValue);
    cudaFree(d);
}

TEST(DeviceArray, LayeredUploadLandsLayerByLayer) {
    // As the texture upload does: one staging buffer of n layers of s x s texels.
    const int s = 2, n = 3;
    // The red byte counts texels through the whole buffer, so texel (x, y) of layer l holds 4 l +
    // 2 y + x and any misplaced row or layer shows up.
    std::vector<uchar4> staging;
    for (int i = 0; i < s * s * n; ++i) staging.push_back(make_uchar4(i, 0, 0, 255));
    cudaChannelFormatDesc desc = cudaCreateChannelDesc(8, 8, 8, 8, cudaChannelFormatKindUnsigned);
    cudaArray_t array = nullptr;
    // With the layered flag the third extent is the number of layers, not a depth.
    ASSERT_EQ(cudaMalloc3DArray(&array, &desc, make_cudaExtent(s, s, n), cudaArrayLayered), cudaSuccess);
    cudaMemcpy3DParms copy;
    // Rows are 8 bytes apart, and the height of 2 rows tells the copy that each layer starts 16
    // bytes after the one before.
    copy.srcPtr = make_cudaPitchedPtr(staging.data(), s * 4, s, s);
    copy.dstArray = array;
    copy.extent = make_cudaExtent(s, s, n);
    copy.kind = cudaMemcpyHostToDevice;
    ASSERT_EQ(cudaMemcpy3D(&copy), cudaSuccess);

    // Read back layer 2, row 1.
    uchar4 row[2] = {};
    cudaMemcpy3DParms back;
    back.srcArray = array;
    back.srcPos = make_cudaPos(0, 1, 2);
    back.dstPtr = make_cudaPitchedPtr(row, sizeof row, 2, 1);
    back.extent = make_cudaExtent(2, 1, 1);
    back.kind = cudaMemcpyDeviceToHost;
    ASSERT_EQ(cudaMemcpy3D(&back), cudaSuccess);
    // Layer 2 starts at texel 8 and row 1 adds 2, so the row read back is 10, 11.
    EXPECT_EQ(row[0].x, 2 * 4 + 2);
    EXPECT_EQ(row[1].x, 2 * 4 + 3);

    cudaChannelFormatDesc readBack;
    ASSERT_EQ(cudaGetChannelDesc(&readBack, array), cudaSuccess);
    EXPECT_EQ(readBack, desc);

    // Everything else in the request stays as in the copy that succeeded, so the extra layer is
    // the sole reason for the refusal.
    copy.extent = make_cudaExtent(s, s, n + 1);
    EXPECT_EQ(cudaMemcpy3D(&copy), cudaErrorInvalidValue) << "one layer more than the array has";
    EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
    EXPECT_EQ(cudaFreeArray(array), cudaErrorInvalidValue);
}

TEST(DeviceArray, RefusesBadFormatsAndShapes) {
    // Each row has one fault. A third extent of 0 without the layered flag asks for a plain 2-D
    // array, which is why the format cases use it.
    struct Case {
        const char* what;
        cudaChannelFormatDesc desc;
        cudaExtent extent;
        unsigned flags;
        cudaError expected;
    } cases[] = {
        {"no channel",
         cudaCreateChannelDesc(0, 0, 0, 0, cudaChannelFormatKindFloat),
         {4, 4, 0},
         0,
         cudaErrorInvalidChannelDescriptor},
        {"8-bit float",
         cudaCreateChannelDesc(8, 0, 0, 0, cudaChannelFormatKindFloat),
         {4, 4, 0},
         0,
         cudaErrorInvalidChannelDescriptor},
        {"a gap between channels",
         cudaCreateChannelDesc(8, 0, 8, 0, cudaChannelFormatKindUnsigned),
         {4, 4, 0},
         0,
         cudaErrorInvalidChannelDescriptor},
        {"24-bit channel",
         cudaCreateChannelDesc(24, 0, 0, 0, cudaChannelFormatKindSigned),
         {4, 4, 0},
         0,
         cudaErrorInvalidChannelDescriptor},
        {"no kind",
         cudaCreateChannelDesc(32, 0, 0, 0, cudaChannelFormatKindNone),
         {4, 4, 0},
         0,
         cudaErrorInvalidChannelDescriptor},
        {"zero width", cudaCreateChannelDesc<float>(), {0, 4, 0}, 0, cudaErrorInvalidValue},
        {"layered without layers",
         cudaCreateChannelDesc<float>(),
         {4, 4, 0},
         cudaArrayLayered,
         cudaErrorInvalidValue},
        {"a 3-D volume", cudaCreateChannelDesc<float>(), {4, 4, 4}, 0, cudaErrorNotSupported},
        {"too many layers", cudaCreateChannelDesc<float>(), {4, 4, 4096}, cudaArrayLayered, cudaErrorInvalidValue},
    };
    for (const Case& c : cases) {
        // Starts from a non-null dummy handle, so the null check below proves that the failing
        // call cleared it.
        cudaArray_t array = reinterpret_cast<cudaArray_t>(1);
        EXPECT_EQ(cudaMalloc3DArray(&array, &c.desc, c.extent, c.flags), c.expected) << c.what;
        EXPECT_EQ(array, nullptr) << c.what;
    }
}

// The set drops duplicates, so its size equals the number of statuses only when no two share a
// text.
TEST(ErrorStatus, EveryStatusHasItsOwnText) {
    std::set<std::string> texts;
    for (int e = 0; e < cudaErrorCount; ++e) {
        std::string text = cudaGetErrorString(static_cast<cudaError>(e));
        EXPECT_FALSE(text.empty());
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), size_t(cudaErrorCount));
    EXPECT_STREQ(cudaGetErrorString(cudaSuccess), "no error");
    EXPECT_STREQ(cudaGetErrorString(cudaErrorInvalidConfiguration), "invalid configuration argument");
    // One code below the range and one just past its end, the two edges of the lookup.
    EXPECT_STREQ(cudaGetErrorString(static_cast<cudaError>(-3)), "unrecognized error code");
    EXPECT_STREQ(cudaGetErrorString(cudaErrorCount), "unrecognized error code");
}

TEST(Device, OnlyDeviceZeroExistsAndResetFreesEverything) {
    EXPECT_EQ(cudaSetDevice(0), cudaSuccess);
    EXPECT_EQ(cudaSetDevice(1), cudaErrorInvalidDevice);
    int count = 0;
    EXPECT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);

    void* p = nullptr;
    cudaArray_t array = nullptr;
    cudaChannelFormatDesc desc = cudaCreateChannelDesc<float>();
    ASSERT_EQ(cudaMalloc(&p, 64), cudaSuccess);
    ASSERT_EQ(cudaMallocArray(&array, &desc, 8, 8), cudaSuccess);
    // Neither p nor array is freed beforehand, so the refusals that follow show that the reset
    // released both the memory and the array.
    EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
    EXPECT_EQ(cudaFree(p), cudaErrorInvalidDevicePointer);
    EXPECT_EQ(cudaFreeArray(array), cudaErrorInvalidValue);
}
