#pragma once
// The nearest-hit walk of one uploaded hierarchy, the one call through which the
// ray tracer reaches the bottom level of the scene structure. Whatever walk sits
// behind it must find what the reference walk of the serialised node records
// finds: the same slot at the same distance.
#include <cstdint>

#include <glm/glm.hpp>

#include "bvh/BvhTraversal.h"

class SerialisedSceneAccelerationStructure;

// Derives the CPU walk's own form of every hierarchy of `scene` (null: none)
// from the arrays just uploaded to t_nodesA and gd_trisA. Called once per
// upload, after the arrays are bound.
void deriveUploadedHierarchies(const SerialisedSceneAccelerationStructure* scene);

// True when every top-level node of `scene` has a derived tree that matches
// the arrays bound now: the walk then never reads the records themselves.
bool everyUploadedHierarchyDerived(const SerialisedSceneAccelerationStructure* scene);

// Keeps walking the derived trees once their records are unbound (t_nodesA
// and gd_trisA empty); arrays bound later are walked as bound.
void keepDerivedHierarchiesWithoutRecords();

// Walks the hierarchy whose first node record is texel `nodeOffset` of the
// uploaded node array (t_nodesA), testing the Woop triangles of gd_trisA.
// `ray` is in the hierarchy's own space; `hit` carries the nearest hit so far
// and is updated only by a nearer one. Uses the derived form when it matches
// the arrays bound now, else walks the records themselves.
void walkUploadedHierarchy(int32_t nodeOffset, const BvhTraversal::Ray& ray, BvhTraversal::Hit& hit);

// walkUploadedHierarchy() for each of `count` rays, hits[i] for rays[i], with
// one lookup of the derived form for all of them.
void walkUploadedHierarchyMany(int32_t nodeOffset, const BvhTraversal::Ray* rays, BvhTraversal::Hit* hits,
                               int count);

// The box, in the hierarchy's own space, around everything the hierarchy at
// `nodeOffset` holds. False when the walk knows no box for it (no derived form
// matches the arrays bound now, or the tree is empty or unbounded).
bool uploadedHierarchyBounds(int32_t nodeOffset, glm::vec3& lo, glm::vec3& hi);
