#pragma once

// Keeps the ALSA library's own diagnostics ("ALSA lib pcm.c:...: Unknown PCM
// default") off the error stream while it lives. Opening the audio device on
// a machine without one makes ALSA print several such lines before SDL reports
// the failure; the sound manager says it once, in its own words. ALSA is
// reached through the dynamic loader as SDL reaches it, so a build or a
// machine without it needs nothing, and then there is nothing to silence.
class AlsaDiagnostics {
public:
    AlsaDiagnostics();   // silences them
    ~AlsaDiagnostics();  // ALSA's own handler again
    AlsaDiagnostics(const AlsaDiagnostics&) = delete;
    AlsaDiagnostics& operator=(const AlsaDiagnostics&) = delete;

private:
    void* library = nullptr;  // libasound, while it is silenced
};
