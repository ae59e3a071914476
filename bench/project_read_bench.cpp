// Cost of reading a project: a full one (500 traces, 2000 construction records) and the same
// with a million junk lines after it (about 58 MB of UTF-16, near the 64 MB the reader accepts).
// Every key is looked up in an index built once per load, so the junk costs one pass.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "io/key_value_file.h"
#include "document/project_file.h"
#include "model/dialogs.h"
#include "document/engine.h"

using namespace varnex;

namespace {

std::string WideBytes(const std::string& ascii) {
  std::string out;
  out.reserve(ascii.size() * 2);
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// A composed project of 500 traces and 2000 records, then junkLines lines that hold no key.
std::string LargeProject(int junkLines) {
  static Engine engine;
  engine.ResetProject();
  engine.patternLoaded = 1;
  engine.model.traceCount = kMaxTraces;
  for (int i = 0; i < kMaxTraces; ++i) engine.model.traces[i] = {0.5f, 0.001f * float(i), 1, 0};
  engine.connectionCount = kMaxConnections;
  for (int i = 0; i < kMaxConnections; ++i)
    engine.connections[i] = {2, uint16_t(i % 4), uint16_t((i + 1) % 4)};
  KeyValueFile file;
  ComposeProject(engine, file);
  std::string bytes = file.OutputBytes();
  std::string junk;
  char line[64];
  for (int i = 0; i < junkLines; ++i) {
    std::snprintf(line, sizeof line, "junk %07d some words=xyz\r\n", i);
    junk += line;
  }
  return bytes + WideBytes(junk);
}

void BM_ReadProject(benchmark::State& state) {
  const std::string bytes = LargeProject(int(state.range(0)));
  static Engine engine;
  ScriptedDialogs dialogs;
  engine.dialogs = &dialogs;
  for (auto _ : state) {
    KeyValueFile file;
    file.LoadBytes(bytes);
    engine.ResetProject();
    benchmark::DoNotOptimize(ReadProjectFrom(engine, file));
  }
  state.counters["MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_ReadProject)->Arg(0)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
