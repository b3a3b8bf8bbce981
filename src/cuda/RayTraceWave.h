#pragma once
// The ray tracer in waves: a tile of 16 x 8 blocks traces sample k of all its
// blocks before sample k + 1. A wave's rays meet each top-level node together:
// its box is tested against them all at once and those that may hit it walk
// its tree one after the other; then the wave's hits are shaded together,
// each hit's shading record and shadow-map texels requested a few hits
// before they are used. Each
// block's Sobol draws and the order of its sum stay those of the
// one-ray-at-a-time path, so the texels written are the same, bit for bit.
class TopLevelBounds;

// Traces every block of tile (tileX, tileY) with K samples, skipping nodes by
// `bounds` (may be null) as rayTraceBlock<K> does.
template <int K>
void rayTraceTile(int tileX, int tileY, const TopLevelBounds* bounds);
