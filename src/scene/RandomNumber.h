#pragma once

// A uniform number in [a, b) from the C library's rand() (a itself when a == b).
// The program never seeds the generator, so every run draws the same sequence.
float randomNumber(float a, float b);
