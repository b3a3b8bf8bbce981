#pragma once

// The kinds of sound the program can start. Each has one channel slot and one
// volume in the sound manager; only the background music has a sound file.
struct SoundType {
    enum value {
        Effect0 = 0,
        Effect1 = 1,
        Effect2 = 2,
        Effect3 = 3,
        Effect4 = 4,
        Music = 5,
    };
    static constexpr int count = 6;
};
