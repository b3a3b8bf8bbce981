/*
 * Splits an indexed draw at batch boundaries and flushes each time a batch fills. The count since
 * the last flush carries over between calls, so small draws fill a batch together.
 */
#include "gl/TriangleBatches.h"

#include <algorithm>
#include <cstdint>

namespace TriangleBatches {

namespace {
// One GL context draws on one thread: a single count serves it.
int pending = 0;
}  // namespace

void drawElements(GLenum mode, int firstElement, int elementCount, int indicesPerElement, int batchElements) {
    batchElements = std::max(batchElements, 1);
    while (elementCount > 0) {
        // With 16000 pending and a batch of 16384, a draw of 1000 goes out as 384, a flush, then
        // 616. Capping pending keeps the count at least 1 when an earlier call used a larger
        // batch.
        const int count = std::min(elementCount, batchElements - std::min(pending, batchElements - 1));
        const auto byteOffset =
            std::uintptr_t(firstElement) * std::uintptr_t(indicesPerElement) * sizeof(unsigned);
        glDrawElements(mode, count * indicesPerElement, GL_UNSIGNED_INT, reinterpret_cast<const void*>(byteOffset));
        firstElement += count;
        elementCount -= count;
        pending += count;
        if (pending >= batchElements) {
            glFlush();
            pending = 0;
        }
    }
}

int pendingElements() { return pending; }

}  // namespace TriangleBatches
