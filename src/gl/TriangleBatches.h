#pragma once
#include <GL/glew.h>

// Indexed draws handed to GL in batches, with a flush whenever a batch's worth
// of triangles has been drawn since the last one. A software rasteriser
// transforms and bins triangles on the calling thread and shades them on its
// own threads only once what was binned is flushed: in batches its threads
// shade one batch while this thread bins the next, where one flush at the end
// of a pass would leave them idle until then. The image is the same: every
// pixel still receives the triangles in the order they were drawn. A hardware
// driver takes a flush as a hint to send what it has queued.
namespace TriangleBatches {

// Triangles (elements) drawn between two flushes.
constexpr int kElementsPerBatch = 16384;

// glDrawElements of elements [firstElement, firstElement + elementCount) of
// the bound element buffer (32-bit indices, indicesPerElement each), split
// where a batch of `batchElements` ends.
void drawElements(GLenum mode, int firstElement, int elementCount, int indicesPerElement,
                  int batchElements = kElementsPerBatch);

// Elements drawn since the last flush (tests).
int pendingElements();

}  // namespace TriangleBatches
