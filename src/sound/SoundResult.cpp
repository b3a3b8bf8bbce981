/*
 * Maps result codes to fixed texts. The returned pointers are string literals: callers must not
 * free them and may keep them. Taking a plain int lets undefined codes reach the default branch.
 */
#include "sound/SoundResult.h"

const char* soundErrorString(int result) {
    switch (result) {
    case SOUND_OK: return "No errors.";
    case SOUND_ERR_INIT: return "The audio subsystem could not be started.";
    case SOUND_ERR_OUTPUT: return "No audio output could be opened.";
    case SOUND_ERR_FILE_LOAD: return "The sound file could not be loaded.";
    case SOUND_ERR_INVALID_SOUND: return "An invalid sound was given.";
    case SOUND_ERR_NO_CHANNEL: return "No free channel to play the sound on.";
    case SOUND_ERR_CHANNEL: return "The channel could not be started.";
    default: return "Unknown error.";
    }
}
