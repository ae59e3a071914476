// The ".gpd" project file that lives beside a pattern image: accelerating voltage, master-pattern
// path, pattern centre, orientation, lattice parameters, base traces, construction log, band
// connections, band widths and orders of reflection.
//
// Usage:
//
//   varnex::Engine engine;                       // engine.dialogs receives the problem reports
//   engine.pattern = {"/data/scans", "grain7", "tif"};
//   engine.patternLoaded = 1;
//   engine.model.y_to_x = width / float(height); // of the decoded image (the PC shown uses it)
//   engine.ResetProject();                       // the loader empties the model first
//   varnex::ProjectReadReport r = varnex::ReadProject(engine);   // reads /data/scans/grain7.gpd
//   // engine.mpFile now names the master pattern (possibly empty): load it if you need it.
//   // Traces 4 and later and the derived band widths come from the construction log: run the
//   // recompute pipeline next (ReadProject sets every recompute request).
//   ...
//   varnex::SaveProject(engine);                 // atomic replace; does nothing without a pattern
//
// A missing project file is an empty project and is not reported. Everything else that is wrong
// with a file (not UTF-16 text, counts out of range, numbers that are not finite, missing
// records) is reported through engine.dialogs->ShowMessage, one message per problem, and the
// reader keeps only values it can use. Before such a file could be overwritten by the next save,
// the reader keeps a copy of it beside the original (see ProjectReadReport::keptCopy).
// Connections that name traces or poles that do not exist are kept as read (they are data, and
// nothing here indexes with them); the model's table check reports them after the load, and the
// rebuild gives them placeholders so that later records keep their numbering.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "io/key_value_file.h"
#include "document/engine.h"

namespace varnex {

// folder/name.ext of the pattern image and folder/name.gpd of its project.
std::filesystem::path ImagePath(const PatternIdentity& pattern);
std::filesystem::path ProjectPath(const PatternIdentity& pattern);

struct ProjectReadReport {
  bool fileFound = false;       // a file (readable or not) exists at the project path
  bool fileRead = false;        // it was read (an empty file counts as read)
  int problems = 0;             // number of messages shown
  std::filesystem::path keptCopy;  // where a damaged file was kept, empty when none was needed
};

// Reads the project of engine.pattern (or the file given) into the engine. Fields the file does
// not hold take their defaults: 20 kV, PC (0.5, 0.5, 0.5), identity orientation, lattice
// 1, 1, 1, 90, 90, 90 degrees, no traces, connections or band widths.
// keepDamagedCopy false skips the safety copy (for read-only inspection).
ProjectReadReport ReadProject(Engine& engine, bool keepDamagedCopy = true);
ProjectReadReport ReadProject(Engine& engine, const std::filesystem::path& path,
                              bool keepDamagedCopy = true);
// The same rules on a file already loaded (the fuzzer and the tests feed bytes through this).
ProjectReadReport ReadProjectFrom(Engine& engine, const KeyValueFile& file);

// Composes the project text into `file`'s output (emptying it first).
void ComposeProject(const Engine& engine, KeyValueFile& file);
// Writes engine's project to ProjectPath(engine.pattern); false when no pattern is loaded, its
// project has not been read (projectUnread: the canvas failed before initDrawing) or the write
// failed. The second form writes to path whether or not a pattern is loaded. A failed
// write leaves the previous file untouched.
bool SaveProject(const Engine& engine);
bool SaveProject(const Engine& engine, const std::filesystem::path& path,
                 SaveError* error = nullptr);

// "The project could not be saved to "PATH": REASON."
std::string SaveFailureMessage(const std::filesystem::path& path, const SaveError& error);

// The moments the program saves the project by itself, and how a failure is told: at Exit and at
// Load a box names the file and the reason and offers to save the project elsewhere (the file
// chooser of engine.dialogs); the minute backup shows it on the canvas (engine.canvasNote), once
// for a lasting failure, and clears the note when a save succeeds again.
enum class SaveMoment { kExit, kLoad, kBackup };
// Nothing is written while the project has not been read (projectUnread).
bool SaveProjectTelling(Engine& engine, SaveMoment moment);

}  // namespace varnex
