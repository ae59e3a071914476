// Fuzzes the project reader: any bytes must read into in-range engine state, the load's rebuild,
// band derivation and table check must cope with what was read, and the project composed from
// the read state must read back without a single problem.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "io/key_value_file.h"
#include "document/project_file.h"
#include "model/dialogs.h"
#include "document/editing.h"
#include "document/engine.h"
#include "model/pipeline.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckInRange(const varnex::Engine& e) {
  using namespace varnex;
  const PatternModel& m = e.model;
  Check(m.traceCount >= 0 && m.traceCount <= kMaxTraces);
  Check(e.connectionCount >= 0 && e.connectionCount <= kMaxConnections);
  Check(e.bandConnectionCount >= 0 && e.bandConnectionCount <= kMaxBandConnections);
  Check(std::isfinite(e.accVolt) && e.accVolt > 0);
  Check(std::isfinite(m.wavelength) && m.wavelength > 0);
  Check(std::isfinite(m.pc.x) && std::isfinite(m.pc.y) && std::isfinite(m.pc.z));
  for (float v : m.rotMx.m) Check(std::isfinite(v));
  const LatticeParams& l = e.latticeParams;
  for (float v : {l.a, l.b, l.c, l.alpha, l.beta, l.gamma}) Check(std::isfinite(v) && v >= 0.01f);
  for (int i = 0; i < kMaxTraces; ++i) Check(std::isfinite(m.theta[i]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static varnex::Engine engine;
  static varnex::ScriptedDialogs dialogs;
  engine.dialogs = &dialogs;
  engine.ResetProject();
  dialogs.log.clear();

  varnex::KeyValueFile file;
  file.LoadBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  varnex::ReadProjectFrom(engine, file);
  CheckInRange(engine);

  varnex::KeyValueFile composed;
  varnex::ComposeProject(engine, composed);

  // What the pattern loader runs right after the reader.
  varnex::RebuildTraces(engine.model, engine);
  varnex::DeriveBandWidths(engine.model, engine);
  varnex::ValidateTables(engine.model, engine, *engine.dialogs);
  Check(engine.model.traceCount >= 0 && engine.model.traceCount <= varnex::kMaxTraces);

  varnex::KeyValueFile again;
  again.LoadBytes(composed.OutputBytes());
  dialogs.log.clear();
  engine.ResetProject();
  varnex::ProjectReadReport report = varnex::ReadProjectFrom(engine, again);
  Check(report.problems == 0);
  CheckInRange(engine);
  return 0;
}
