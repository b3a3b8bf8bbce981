#pragma once
// The ray tracer in waves: a tile of 16 x 8 blocks traces sample k of all its
// blocks before sample k + 1. A wave's rays walk each top-level node's tree
// together, their walks interleaved so that one ray's wait on memory overlaps
// the others' work; then the wave's hits are shaded together, every shading
// record and shadow-map texel requested before the first is used. Each
// block's Sobol draws and the order of its sum stay those of the
// one-ray-at-a-time path, so the texels written are the same, bit for bit.
class TopLevelBounds;

// Traces every block of tile (tileX, tileY) with K samples, skipping nodes by
// `bounds` (may be null) as rayTraceBlock<K> does.
template <int K>
void rayTraceTile(int tileX, int tileY, const TopLevelBounds* bounds);
