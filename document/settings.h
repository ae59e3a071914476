// The two settings files: "Setup.ini" (last pattern, open panels, window state, band-profile
// filter, diagnostic switches) and "Gui_default.ini" (colours, line styles, panel places and
// sizes). Both are read once at start-up and written once at shutdown; every key has a default,
// so missing files simply give the defaults.
//
// They live in the current working directory; the folder argument (empty = the working
// directory) lets tests use scratch folders.
#pragma once

#include <filesystem>

#include "document/engine.h"

namespace varnex {

inline constexpr const char* kSetupFileName = "Setup.ini";
inline constexpr const char* kGuiDefaultFileName = "Gui_default.ini";

struct SettingsReadResult {
  bool guiDefaultRead = false;   // "Gui_default.ini" was found and read
  bool setupRead = false;        // "Setup.ini" was found and read
};

// Reads "Gui_default.ini" (style block, panel places and sizes through the window manager), then
// "Setup.ini" (pattern identity, derivativeFilter, view flags and switches). patternLoaded is set
// when "Setup.ini" was read and the remembered image file exists.
SettingsReadResult ReadSettings(Engine& engine, const std::filesystem::path& folder = {});

// Writes "Setup.ini" alone (what WriteSettings writes first).
bool WriteSetupFile(const Engine& engine, const std::filesystem::path& folder = {});

// Writes "Setup.ini", then "Gui_default.ini", then saves the project (which does nothing without a
// pattern). Each file is replaced atomically. False when a file could not be written: a settings
// file that could not be written is named in a box, and a project that could not be saved is
// asked about with the offer to save it elsewhere (SaveProjectTelling at Exit).
bool WriteSettings(Engine& engine, const std::filesystem::path& folder = {});

}  // namespace varnex
