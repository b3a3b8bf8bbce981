#pragma once
#include <vector>

#include <glm/glm.hpp>

#include "assets/MeshVertex.h"

// Consecutive elements of an index buffer: `first` and `count` in elements.
struct ElementRange {
    int first = 0;
    int count = 0;
};

// A mesh's triangles in clusters of consecutive indices, each with a bounding
// sphere, so that a draw can skip the clusters that lie wholly outside the clip
// volume. A skipped cluster would have been clipped away entirely, so what the
// draw rasterises is unchanged; what it saves is the vertex work and the
// clipping of those triangles.
class TriangleClusters {
public:
    static constexpr int trianglesPerCluster = 256;

    // Nothing is built for positions with w other than 1.
    void build(const MeshVertex* vertices, int vertexCount, const unsigned* indices, long triangleCount);
    bool empty() const { return clusters.empty(); }
    std::size_t size() const { return clusters.size(); }

    // Replaces *ranges with the triangles of every cluster that may reach the
    // clip volume of `modelViewProjection`, neighbouring clusters merged.
    void visibleRanges(const glm::mat4& modelViewProjection, std::vector<ElementRange>* ranges) const;

private:
    struct Cluster {
        glm::dvec3 center{0.0};
        double radius = 0.0;  // negative: a cluster that must always be drawn
        int firstTriangle = 0;
        int triangleCount = 0;
    };
    std::vector<Cluster> clusters;
};
