#pragma once
#include <string>

// The names under which the frame's work enters the timing table. They are
// stable: users and benchmarks compare timing files by them. Each fits the
// short-string buffer, so recording a sample allocates nothing. The stages
// among them are listed, with what they run, in FrameStages.
namespace TimingNames {

inline const std::string physicsStep = "physicsStep";
inline const std::string dustUpdate = "dustUpdate";
inline const std::string shadowMaps = "shadowMaps";
inline const std::string gBufferRaster = "gBufferRaster";
inline const std::string interopCopies = "interopCopies";
inline const std::string rayTracing = "rayTracing";
inline const std::string indirectFilter1 = "indirectFilter1";
inline const std::string indirectFilter2 = "indirectFilter2";
inline const std::string temporalAccumulation = "temporalAccumulation";  // both temporal launches
inline const std::string temporalFilter = "temporalFilter";
inline const std::string deferredShading = "deferredShading";
inline const std::string debugDraw = "debugDraw";
inline const std::string particles = "particles";
inline const std::string postProcessing = "postProcessing";
inline const std::string presentation = "presentation";
inline const std::string frame = "frame";

}  // namespace TimingNames
