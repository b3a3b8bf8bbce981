#pragma once

// Result codes of the sound layer, printed in its error lines. The layer sits
// on SDL_mixer; SDL's own description of a failure is added to the line.
// The fixed underlying type lets codes the layer does not define reach the error check.
enum SoundResult : int {
    SOUND_OK = 0,
    SOUND_ERR_INIT = 1,           // the audio subsystem could not be started
    SOUND_ERR_OUTPUT = 2,         // no output, not even the silent one, could be opened
    SOUND_ERR_FILE_LOAD = 3,      // a sound file is missing or cannot be decoded
    SOUND_ERR_INVALID_SOUND = 4,  // a sound that failed to load was started
    SOUND_ERR_NO_CHANNEL = 5,     // every channel is busy
    SOUND_ERR_CHANNEL = 6,        // the mixer refused to start the channel
};

// The fixed text of a code; "Unknown error." for codes the layer does not define.
const char* soundErrorString(int result);
