#pragma once
// The compute runtime: the GPU's programming model, run on the CPU cores.
// Everything lives in namespace `device` under the GPU runtime's own names
// (cudaMalloc, cudaMemcpyToSymbol, cudaBindTexture2D, tex2D, surf2Dwrite,
// curand_uniform, ...), with the same arguments and statuses, so host code and
// kernels read as they would on a device. GL interop is in
// "device/GraphicsResource.h", kept apart so that kernels never see GL.
//
// Writing a kernel
// ----------------
// Device symbols are ordinary globals; the host fills them with
// cudaMemcpyToSymbol between launches. A kernel is a lambda (or any callable)
// taking the thread's ThreadContext: blockIdx, threadIdx, blockDim, gridDim.
// A kernel with a block barrier is written as several phases passed to one
// launch: every thread of a block finishes phase 1 before any starts phase 2.
// Values that must survive the barrier go to shared memory, a plain struct
// named as the launch's template argument, private to each block and
// uninitialised at its start. Threads outside the image return early, as on a
// device. A launch returns when the grid is done; an empty grid is refused
// with cudaErrorInvalidConfiguration.
//
//     using namespace device;
//     TextureReference<float> t_input;        // bound by the host
//     SurfaceReference g_output;              // bound by the host
//     unsigned g_width, g_height;             // filled with cudaMemcpyToSymbol
//
//     struct RowSums { float row[8][16]; };   // shared memory of one block
//
//     cudaError blurRows() {
//         auto load = [](const ThreadContext& t, RowSums& s) {
//             int x = t.globalX(), y = t.globalY();
//             s.row[t.threadIdx.y][t.threadIdx.x] = tex2D(t_input, x + 0.5f, y + 0.5f);
//         };
//         auto sum = [](const ThreadContext& t, RowSums& s) {   // after the barrier
//             int x = t.globalX(), y = t.globalY();
//             if (x >= int(g_width) || y >= int(g_height)) return;
//             float total = 0;
//             for (float v : s.row[t.threadIdx.y]) total += v;
//             surf2Dwrite(total, g_output, x * 4, y);
//         };
//         dim3 block(16, 8);
//         dim3 grid((g_width + 15) / 16, (g_height + 7) / 8);
//         return launch<RowSums>(grid, block, load, sum);
//     }
//
// Speed: fetches and surface accesses are inline; read a hot texture reference
// or symbol into a local before a loop so the compiler keeps it in registers.
// Blocks run whole on one core, threads of a block in x-then-y order, so a block
// of 16 x 8 threads over an image touches a cache-friendly tile.
#include "device/ChannelFormat.h"
#include "device/Device.h"
#include "device/DeviceArray.h"
#include "device/DeviceMemory.h"
#include "device/ErrorStatus.h"
#include "device/FastMath.h"
#include "device/Launch.h"
#include "device/ScrambledSobol32.h"
#include "device/SurfaceReference.h"
#include "device/TextureReference.h"
#include "device/ThreadContext.h"
#include "device/VectorTypes.h"
