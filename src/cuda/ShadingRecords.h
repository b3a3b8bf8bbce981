#pragma once
// What the ray tracer needs to shade a hit, one record per triangle slot: the
// triangle's three vertex normals and texture coordinates and its material.
// A hit then reads one 64-byte record, where the scene's own arrays make it
// chase slot -> triangle -> vertex indices -> vertices, three dependent misses.
#include <cstdint>

class SerialisedSceneAccelerationStructure;

struct alignas(64) ShadingRecord {
    float normals[9];    // vertex 0, 1 and 2, x y z each
    float texCoords[6];  // vertex 0, 1 and 2, s t each
    std::int32_t material;
};

static_assert(sizeof(ShadingRecord) == 64, "one cache line per record");

// Derives the records of every slot of `scene` (null: none) from the arrays
// just published to gd_triIndices, gd_vertexIndices, gd_normals, gd_texCoords
// and gd_triangleMaterials. Called once per upload, after they are published.
void deriveShadingRecords(const SerialisedSceneAccelerationStructure* scene);

// True when the records were derived, one for every slot, from the arrays
// published now: the tracer then never reads those arrays themselves.
bool shadingRecordsStandForThePublishedArrays();

// Keeps shading from the records once their arrays are freed and unpublished
// (all five null); arrays published later are read as published.
void keepShadingRecordsWithoutArrays();

// The record of `slot`, or null when the records were not derived from the
// arrays published now (the hit is then shaded from those arrays).
const ShadingRecord* shadingRecordOf(std::int32_t slot);
