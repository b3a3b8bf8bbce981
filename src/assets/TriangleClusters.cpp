#include "assets/TriangleClusters.h"

#include <algorithm>
#include <cmath>

void TriangleClusters::build(const MeshVertex* vertices, int vertexCount, const unsigned* indices,
                             long triangleCount) {
    clusters.clear();
    for (int v = 0; v < vertexCount; ++v)
        if (vertices[v].position.w != 1.0f) return;
    for (long first = 0; first < triangleCount; first += trianglesPerCluster) {
        Cluster cluster;
        cluster.firstTriangle = int(first);
        cluster.triangleCount = int(std::min<long>(trianglesPerCluster, triangleCount - first));
        glm::dvec3 low(INFINITY), high(-INFINITY);
        bool bounded = true;
        for (long i = first * 3; i < (first + cluster.triangleCount) * 3; ++i) {
            if (indices[i] >= unsigned(vertexCount)) {
                bounded = false;  // what GL reads there is unknown
                break;
            }
            const glm::dvec3 p(vertices[indices[i]].position);
            low = glm::min(low, p);
            high = glm::max(high, p);
        }
        if (bounded && std::isfinite(low.x + low.y + low.z + high.x + high.y + high.z)) {
            cluster.center = (low + high) * 0.5;
            cluster.radius = glm::length(high - low) * 0.5;
        } else {
            cluster.radius = -1.0;
        }
        clusters.push_back(cluster);
    }
}

namespace {

// True when the sphere lies wholly on the outside of the clip-space half-space
// plane · (x, y, z, 1) >= 0, by a margin that covers the rounding of the
// vertex stage's own product.
bool outside(const glm::dvec4& plane, const glm::dvec3& center, double radius) {
    const glm::dvec3 normal(plane);
    const double length = glm::length(normal);
    const double distance = glm::dot(normal, center) + plane.w;
    const double margin = 1e-4 * (length * (glm::length(center) + radius) + std::abs(plane.w));
    return distance < -radius * length - margin;
}

}  // namespace

void TriangleClusters::visibleRanges(const glm::mat4& modelViewProjection,
                                     std::vector<ElementRange>* ranges) const {
    ranges->clear();
    // Rows of the matrix: clip x, y, z and w as linear functions of the position.
    glm::dvec4 row[4];
    for (int r = 0; r < 4; ++r)
        row[r] = glm::dvec4(modelViewProjection[0][r], modelViewProjection[1][r], modelViewProjection[2][r],
                            modelViewProjection[3][r]);
    // The clip volume: -w <= x, y, z <= w.
    const glm::dvec4 planes[6] = {row[3] + row[0], row[3] - row[0], row[3] + row[1],
                                  row[3] - row[1], row[3] + row[2], row[3] - row[2]};
    for (const Cluster& cluster : clusters) {
        bool visible = true;
        if (cluster.radius >= 0.0)
            for (const glm::dvec4& plane : planes)
                if (outside(plane, cluster.center, cluster.radius)) {
                    visible = false;
                    break;
                }
        if (!visible) continue;
        if (!ranges->empty() && ranges->back().first + ranges->back().count == cluster.firstTriangle)
            ranges->back().count += cluster.triangleCount;
        else
            ranges->push_back({cluster.firstTriangle, cluster.triangleCount});
    }
}
