/*
 * Prints one flare as a line of text, without its colour, and flushes the stream.
 */
#include "assets/FlareVertex.h"

std::ostream& operator<<(std::ostream& out, const FlareVertex& vertex) {
    out << "Flare - Vertex: xyz(" << vertex.position.x << "/" << vertex.position.y << "/" << vertex.position.z
        << ") size(" << vertex.size << ") type(" << vertex.type << ")" << std::endl;
    return out;
}
