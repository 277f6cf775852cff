#pragma once

// Services whose class exists with its full face towards start-up and QML
// (constructor, properties, signals, invokable methods) but whose behaviour
// is not written yet. Each does nothing and never reports an action as done.
// Remove a name here when its subsystem is built.
inline constexpr const char *unbuiltServices[] = {
    "Library", // src/library
    "SyncEngine", // src/library
    "UserPrefsSync", // src/sharing
    "PaperSyncService", // src/sharing
    "FileSyncService", // src/sharing
    "ImportService", // src/sharing
    "AnalysisStore", // src/analysis
    "ProjectProfileController", // src/analysis
    "AnalysisService", // src/analysis
    "AnalysisListModel", // src/analysis
    "PaperSource", // src/research
    "BatchAnalysisService", // src/research
    "LibraryAnalysisService", // src/research
    "AnalysisExporter", // src/research
};
