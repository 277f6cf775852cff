#pragma once

// Services whose class exists with its full face towards start-up and QML
// (constructor, properties, signals, invokable methods) but whose behaviour
// is not written yet. Each does nothing and never reports an action as done.
// Remove a name here when its subsystem is built.
inline constexpr const char *unbuiltServices[] = {
    "AnalysisService", // src/analysis
    "LibraryAnalysisService", // src/research
};
