/*
 * Streams a vertex's position as one slash-separated line, flushed by std::endl.
 */
#include "assets/MeshVertex.h"

std::ostream& operator<<(std::ostream& out, const MeshVertex& vertex) {
    out << "Vertex: xyz(" << vertex.position.x << "/" << vertex.position.y << "/" << vertex.position.z << ")"
        << std::endl;
    return out;
}
