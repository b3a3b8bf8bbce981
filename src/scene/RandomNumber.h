#pragma once

// A uniform number between a and b from the C library's rand(). The program
// never seeds the generator, so every run draws the same sequence.
float randomNumber(float a, float b);
