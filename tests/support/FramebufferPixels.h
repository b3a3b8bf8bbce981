#pragma once
// Reads back what a pass drew into a framebuffer of the program.
#include <vector>

class Framebuffer;

// The RGBA bytes of `framebuffer`'s first colour attachment, bottom row first,
// rows packed without padding.
std::vector<unsigned char> readColourBytes(Framebuffer* framebuffer);
