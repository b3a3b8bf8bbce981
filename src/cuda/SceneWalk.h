#pragma once
// The nearest-hit walk of one uploaded hierarchy, the one call through which the
// ray tracer reaches the bottom level of the scene structure. Whatever walk sits
// behind it must find what the reference walk of the serialised node records
// finds: the same slot at the same distance.
#include <cstdint>

#include "bvh/BvhTraversal.h"

// Walks the hierarchy whose first node record is texel `nodeOffset` of the
// uploaded node array (t_nodesA), testing the Woop triangles of gd_trisA.
// `ray` is in the hierarchy's own space; `hit` carries the nearest hit so far
// and is updated only by a nearer one.
void walkUploadedHierarchy(int32_t nodeOffset, const BvhTraversal::Ray& ray, BvhTraversal::Hit& hit);
