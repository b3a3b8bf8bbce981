/*
 * Seeds the generator states of one image row with a thread per column. Both states of a pixel
 * share its offset but take different direction vectors and scramble constants. The caller keeps
 * row below the image height, since only columns are checked.
 */
#include "cuda/InitRandomNumbersKernel.h"

#include "cuda/CommonDefs.h"

using namespace device;

cudaError launchInitRandomNumbersKernel(unsigned (*directionVectors)[32], int row, unsigned* scrambleConstants,
                                        unsigned* offsets, int width) {
    dim3 block(16, 1, 1);
    // Rounds up to whole blocks: width 1000 gives 63 blocks, so 1008 threads, and those past W
    // return early.
    dim3 grid((unsigned(width) + 15) / 16, 1, 1);
    return launch(grid, block, [=](const ThreadContext& t) {
        const unsigned W = g_uniforms->width, H = g_uniforms->height;
        const unsigned x = unsigned(t.globalX());
        // Only the traced pixels, the first of each 2 x 2 block, have states.
        if (x >= W || x % 2 != 0 || row % 2 != 0) return;
        const size_t p = tracedPixelIndex(int(x / 2), row / 2, int(W));
        const size_t traced = size_t(tracedColumns(int(W))) * size_t(tracedRows(int(H)));
        const unsigned offset = offsets[p];
        curand_init(directionVectors[0], scrambleConstants[0], offset, &gd_sobolRandomNumbersStates[p]);
        curand_init(directionVectors[1], scrambleConstants[1], offset, &gd_sobolRandomNumbersStates[traced + p]);
    });
}
