// Gradient noise for the noise animations of objects, cameras, flocks and
// water: improved Perlin noise (2002) in 32-bit floats.
#pragma once

// About -1 to 1, smooth, and 0 at every integer lattice point. The first call
// fills the permutation table.
float PerlinNoise(float x, float y, float z);

// Fills the permutation table whether or not it was filled before.
void InitPerlinNoise();
