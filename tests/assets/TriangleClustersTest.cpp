// Triangle clusters: their bounds, and which of them a draw may skip.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "assets/TriangleClusters.h"

namespace {

MeshVertex at(float x, float y, float z, float w = 1.0f) {
    MeshVertex vertex;
    vertex.position = glm::vec4(x, y, z, w);
    return vertex;
}

// `clusterCount` clusters of full size, cluster i a small triangle fan around
// centres[i]; every triangle of a cluster repeats the same three vertices.
struct ClusteredMesh {
    std::vector<MeshVertex> vertices;
    std::vector<unsigned> indices;

    explicit ClusteredMesh(const std::vector<glm::vec3>& centres) {
        for (const glm::vec3& c : centres) {
            const unsigned base = unsigned(vertices.size());
            vertices.push_back(at(c.x - 0.1f, c.y - 0.1f, c.z));
            vertices.push_back(at(c.x + 0.1f, c.y - 0.1f, c.z));
            vertices.push_back(at(c.x, c.y + 0.1f, c.z));
            for (int t = 0; t < TriangleClusters::trianglesPerCluster; ++t)
                indices.insert(indices.end(), {base, base + 1, base + 2});
        }
    }
    long triangles() const { return long(indices.size() / 3); }
};

std::vector<std::vector<int>> rangesOf(const TriangleClusters& clusters, const glm::mat4& matrix) {
    std::vector<ElementRange> ranges;
    clusters.visibleRanges(matrix, &ranges);
    std::vector<std::vector<int>> result;
    for (const ElementRange& range : ranges) result.push_back({range.first, range.count});
    return result;
}

}  // namespace

// A camera at the origin looking down -z, 90 degrees wide, near 1, far 100.
TEST(TriangleClusters, OnlyClustersWhollyOutsideOnePlaneOfTheClipVolumeAreSkipped) {
    const glm::mat4 camera = glm::perspective(glm::radians(90.0f), 1.0f, 1.0f, 100.0f);
    const int n = TriangleClusters::trianglesPerCluster;
    struct Case {
        const char* what;
        glm::vec3 centre;
        bool visible;
    };
    const Case cases[] = {
        {"in front", {0, 0, -10}, true},
        {"left of the left plane", {-20, 0, -10}, false},
        {"right of the right plane", {20, 0, -10}, false},
        {"below", {0, -20, -10}, false},
        {"above", {0, 20, -10}, false},
        {"behind the camera", {0, 0, 10}, false},
        {"nearer than the near plane", {0, 0, -0.5f}, false},
        {"beyond the far plane", {0, 0, -150}, false},
        {"straddling the left plane", {-10.05f, 0, -10}, true},
        {"straddling the near plane", {0, 0, -1.0f}, true},
        {"just outside the right plane, within rounding", {10.1f + 1e-6f, 0, -10}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case between two clusters in view, so that skipping splits the range.
        ClusteredMesh mesh({{0, 0, -5}, c.centre, {0, 0, -50}});
        TriangleClusters clusters;
        clusters.build(mesh.vertices.data(), int(mesh.vertices.size()), mesh.indices.data(), mesh.triangles());
        ASSERT_EQ(clusters.size(), 3u);
        const std::vector<std::vector<int>> expected = c.visible
                                                           ? std::vector<std::vector<int>>{{0, 3 * n}}
                                                           : std::vector<std::vector<int>>{{0, n}, {2 * n, n}};
        EXPECT_EQ(rangesOf(clusters, camera), expected);
    }
}

TEST(TriangleClusters, WhatCannotBeBoundedIsAlwaysDrawn) {
    const glm::mat4 camera = glm::perspective(glm::radians(90.0f), 1.0f, 1.0f, 100.0f);
    const int n = TriangleClusters::trianglesPerCluster;
    ClusteredMesh behind({{0, 0, 10}, {0, 0, 10}});

    // An index past the vertices: what GL reads there is unknown.
    ClusteredMesh badIndex = behind;
    badIndex.indices[3 * n + 1] = 1000;
    TriangleClusters clusters;
    clusters.build(badIndex.vertices.data(), int(badIndex.vertices.size()), badIndex.indices.data(),
                   badIndex.triangles());
    EXPECT_EQ(rangesOf(clusters, camera), (std::vector<std::vector<int>>{{n, n}}));

    // A matrix with a NaN skips nothing.
    clusters.build(behind.vertices.data(), int(behind.vertices.size()), behind.indices.data(), behind.triangles());
    glm::mat4 broken = camera;
    broken[3][3] = NAN;
    EXPECT_EQ(rangesOf(clusters, broken), (std::vector<std::vector<int>>{{0, 2 * n}}));

    // Positions with w other than 1 are not bounded by their x, y and z: no clusters.
    ClusteredMesh homogeneous = behind;
    homogeneous.vertices[0].position.w = -1.0f;
    clusters.build(homogeneous.vertices.data(), int(homogeneous.vertices.size()), homogeneous.indices.data(),
                   homogeneous.triangles());
    EXPECT_TRUE(clusters.empty());

    // The last cluster holds what is left over.
    ClusteredMesh partial({{0, 0, -5}, {0, 0, -5}});
    partial.indices.resize(partial.indices.size() - 3 * 7);
    clusters.build(partial.vertices.data(), int(partial.vertices.size()), partial.indices.data(),
                   partial.triangles());
    EXPECT_EQ(rangesOf(clusters, camera), (std::vector<std::vector<int>>{{0, 2 * n - 7}}));
}
