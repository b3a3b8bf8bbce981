#pragma once
#include <GL/glew.h>

#include <string>

#include "frame/Stopwatch.h"
#include "frame/TimingSink.h"

// Times the GL work issued while it lives and enters it into the sink under
// `name` when it ends. With no sink it times nothing.
class GlTimingSpan {
public:
    GlTimingSpan(TimingSink* sink, const std::string& name) : sink(sink), name(name) {
        if (!sink) return;
        if (sink->finishGlForTimings) glFinish();
        watch.start();
    }
    ~GlTimingSpan() {
        if (!sink) return;
        if (sink->finishGlForTimings) glFinish();
        watch.stop();
        sink->addTiming(name, watch.elapsed());
    }
    GlTimingSpan(const GlTimingSpan&) = delete;
    GlTimingSpan& operator=(const GlTimingSpan&) = delete;

private:
    TimingSink* sink;
    std::string name;  // short: fits the string's own buffer
    Stopwatch watch;
};
