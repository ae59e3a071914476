// Reading and writing the ".gpd" project file.
#include "document/project_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "crystal/bragg.h"

namespace varnex {

namespace {

namespace fs = std::filesystem;

constexpr float kDefaultAccVolt = 20.0f;           // kV
constexpr float kDegToRadFactor = 0.017453292f;    // as the file's angles are converted
constexpr float kMinLatticeValue = 0.01f;          // lengths and angles [rad] below it are unset

std::string Key(const char* format, int index) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, index);
  return buffer;
}

bool Finite(float v) { return std::isfinite(v); }

// A value as the file holds it, for a message: printable characters as they are, anything else
// as \xNN or \uNNNN, at most 40 characters.
std::string Shown(std::u16string_view value) {
  std::string out;
  size_t n = 0;
  for (char16_t c : value) {
    if (++n > 40) {
      out += "...";
      break;
    }
    char buffer[16];
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(char(c));
    } else if (c < 0x100) {
      std::snprintf(buffer, sizeof buffer, "\\x%02X", unsigned(c));
      out += buffer;
    } else {
      std::snprintf(buffer, sizeof buffer, "\\u%04X", unsigned(c));
      out += buffer;
    }
  }
  return out;
}

std::string ValueShown(const KeyValueFile& file, const char* key) {
  auto v = file.Find(key);
  return v ? Shown(*v) : std::string();
}

// Collects the problems of one file; each becomes one message.
struct Problems {
  std::string file;
  std::vector<std::string> texts;
  void Add(const std::string& text) { texts.push_back(text); }
};

// The number of consecutive records 0, 1, ... present for a key format, at most capacity.
int CountRecords(const KeyValueFile& file, const char* format, int capacity) {
  int n = 0;
  while (n < capacity && file.Has(Key(format, n))) ++n;
  return n;
}

// A count entry that is absent while its records are there: the records are read (their number
// is the run of consecutive indices present) and the file is reported.
int32_t CountOrRecords(const KeyValueFile& file, const char* countKey, const char* recordFormat,
                       int capacity, const char* what, Problems& problems) {
  if (file.Has(countKey)) return file.GetInt(countKey);
  const int n = CountRecords(file, recordFormat, capacity);
  if (n > 0) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "The entry \"%s\" is missing; the %d %s records the file holds were read.",
                  countKey, n, what);
    problems.Add(text);
  }
  return n;
}

// Records beyond the announced count would be dropped by the next save.
void ReportRecordsBeyond(const KeyValueFile& file, const char* countKey, const char* recordFormat,
                         int count, int capacity, Problems& problems) {
  if (count < 0 || count >= capacity || !file.Has(Key(recordFormat, count))) return;
  char text[256];
  std::snprintf(text, sizeof text,
                "The file holds records beyond the %d that \"%s\" announces; they were not read.",
                count, countKey);
  problems.Add(text);
}

// The shape of the text as a whole: what no single entry shows.
void CheckTextShape(const KeyValueFile& file, Problems& problems) {
  const KeyValueFile::TextShape& shape = file.textShape();
  if (shape.cutAtNul)
    problems.Add(
        "The file holds a NUL character; the text after it could not be read (the file is "
        "damaged).");
  if (shape.endsInsideLine)
    problems.Add(
        "The file ends in the middle of a line (it was cut short); its last entry was not read.");
}

// Entries present whose value is not a number, among the single-valued ones.
void CheckNumbers(const KeyValueFile& file, Problems& problems) {
  static const char* const kNumberKeys[] = {
      "Acc_volt=", "a=", "b=", "c=", "alpha=", "beta=", "gamma=", "Nbr_of_lines=",
      "Nbr_of_connections=", "Nbr_of_connections_for_bands=", "Proj_center_x=", "Proj_center_y=",
      "Proj_center_z="};
  std::string names;
  int n = 0;
  auto check = [&](const std::string& key) {
    auto v = file.Find(key);
    if (!v || KeyValueFile::HoldsNumber(*v)) return;
    if (n < 6) names += (n ? ", \"" : "\"") + key + "\"";
    ++n;
  };
  for (const char* k : kNumberKeys) check(k);
  for (int i = 0; i < 9; ++i) check(Key("rotMx[%d]=", i));
  if (n == 0) return;
  problems.Add("The entr" + std::string(n == 1 ? "y " : "ies ") + names + (n > 6 ? " and others" : "") +
               (n == 1 ? " holds" : " hold") + " no number; read as 0.");
}

// Per-trace records: the four numbers of each trace, and the band widths and orders when the file
// has any of them, must be there for every trace the count announces.
void CheckTraceRecords(const KeyValueFile& file, int traceCount, Problems& problems) {
  static const char* const kGeometry[] = {"x0[%d]=", "y0[%d]=", "a[%d]=", "b[%d]="};
  static const char* const kOptional[] = {"theta[%d]=", "OrdersOfReflection[%d]="};
  bool hasOptional[2];
  for (int k = 0; k < 2; ++k) hasOptional[k] = traceCount > 0 && file.Has(Key(kOptional[k], 0));
  int incomplete = 0;
  for (int i = 0; i < traceCount; ++i) {
    bool whole = true;
    for (const char* f : kGeometry) {
      auto v = file.Find(Key(f, i));
      whole = whole && v && KeyValueFile::HoldsNumber(*v);
    }
    for (int k = 0; k < 2; ++k) {
      if (!hasOptional[k]) continue;
      auto v = file.Find(Key(kOptional[k], i));
      whole = whole && v && KeyValueFile::HoldsNumber(*v);
    }
    if (!whole) ++incomplete;
  }
  if (incomplete == 0) return;
  char text[256];
  std::snprintf(text, sizeof text,
                "Of the %d traces that \"Nbr_of_lines=\" announces, %d %s missing or empty "
                "records; those values were read as 0.",
                traceCount, incomplete, incomplete == 1 ? "has" : "have");
  problems.Add(text);
}

// Reads the count of a record list; outside 0 .. capacity the whole list is dropped.
int ReadRecordCount(const KeyValueFile& file, const char* key, const char* recordFormat,
                    int capacity, const char* what, Problems& problems) {
  int32_t n = CountOrRecords(file, key, recordFormat, capacity, what, problems);
  if (n >= 0 && n <= capacity) {
    ReportRecordsBeyond(file, key, recordFormat, n, capacity, problems);
    return n;
  }
  char text[320];
  std::snprintf(text, sizeof text,
                "The entry \"%s\" holds %s, which is not a valid number of records (0 to %d); "
                "that list was not read.",
                key, ValueShown(file, key).c_str(), capacity);
  problems.Add(text);
  return 0;
}

// Where a damaged project is kept before the next save could replace it.
fs::path FreeSiblingName(const fs::path& path) {
  std::error_code ec;
  for (int i = 1; i < 100; ++i) {
    fs::path candidate = path;
    candidate += i == 1 ? ".damaged" : ".damaged-" + std::to_string(i);
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
  return {};
}

void ShowProblems(Engine& engine, const std::string& fileName, const std::vector<std::string>& texts,
                  ProjectReadReport& report) {
  const std::string prefix = fileName.empty() ? "Project file:\n" : "Project file " + fileName + ":\n";
  for (const std::string& t : texts) {
    engine.dialogs->ShowMessage(prefix + t);
    ++report.problems;
  }
}

// Text in another encoding reads as UTF-16 garbage: none of the entries every project starts
// with is found. An empty file is simply an empty project. Also takes the master pattern's path
// (the caller loads the image named there; an empty path hides its panel).
void ReadHeader(Engine& engine, KeyValueFile& file, Problems& problems) {
  static const char* const kProjectKeys[] = {"GPD file version=", "Nbr_of_lines=", "Acc_volt=",
                                             "Proj_center_x=", "rotMx[0]="};
  bool anyKey = false;
  for (const char* k : kProjectKeys) anyKey = anyKey || file.Has(k);
  if (!file.readText().empty() && !anyKey)
    problems.Add(
        "The file holds no project entries (it is not UTF-16 text written by this program, or it "
        "is damaged). The pattern opens as an empty project.");

  engine.mpFile.clear();
  file.GetString("MP_file=", engine.mpFile);
  file.ProtectValue("MP_file=");   // a path may contain "a=" or "gamma="
  if (anyKey) {
    CheckTextShape(file, problems);
    CheckNumbers(file, problems);
  }
}

void ReadVoltage(Engine& engine, const KeyValueFile& file, Problems& problems) {
  float accVolt = file.GetFloat("Acc_volt=");
  if (accVolt == 0.0f) accVolt = kDefaultAccVolt;
  if (!Finite(accVolt) || accVolt < 0.0f || !(Finite(ElectronWavelength(accVolt)) &&
                                              ElectronWavelength(accVolt) > 0.0f)) {
    problems.Add("The accelerating voltage is not a usable number; 20 kV is used instead.");
    accVolt = kDefaultAccVolt;
  }
  engine.accVolt = accVolt;
  engine.model.wavelength = ElectronWavelength(accVolt);
}

int32_t ReadTraceCount(const KeyValueFile& file, Problems& problems) {
  int32_t traceCount =
      CountOrRecords(file, "Nbr_of_lines=", "x0[%d]=", kMaxTraces, "trace", problems);
  if (traceCount < 0 || traceCount > kMaxTraces) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "The entry \"Nbr_of_lines=\" holds %s, but a project has 0 to %d traces; %s",
                  ValueShown(file, "Nbr_of_lines=").c_str(), kMaxTraces,
                  traceCount < 0 ? "no traces were read." : "the first 500 were read.");
    problems.Add(text);
    traceCount = traceCount < 0 ? 0 : kMaxTraces;
  } else {
    CheckTraceRecords(file, traceCount, problems);
    ReportRecordsBeyond(file, "Nbr_of_lines=", "x0[%d]=", traceCount, kMaxTraces, problems);
  }
  return traceCount;
}

// The orientation matrix, then the pattern centre.
void ReadOrientationAndCentre(PatternModel& m, const KeyValueFile& file, Problems& problems) {
  Vector3d pc{file.GetFloat("Proj_center_x="), file.GetFloat("Proj_center_y="),
              file.GetFloat("Proj_center_z=")};
  Matrix3d rot;
  bool rotFinite = true;
  for (int i = 0; i < 9; ++i) {
    rot.m[i] = file.GetFloat(Key("rotMx[%d]=", i));
    rotFinite = rotFinite && Finite(rot.m[i]);
  }
  if (rot.m[0] == 0.0f && rot.m[1] == 0.0f && rot.m[2] == 0.0f) rot = Matrix3d::Identity();
  if (!rotFinite) {
    problems.Add("The orientation matrix holds numbers that are not finite; the identity is used.");
    rot = Matrix3d::Identity();
  }
  ValidateRotMx(rot);   // a matrix that is not orthonormal becomes the identity
  m.rotMx = rot;

  if (!Finite(pc.x) || !Finite(pc.y) || !Finite(pc.z)) {
    problems.Add("The pattern centre holds numbers that are not finite; (0.5, 0.5, 0.5) is used.");
    pc = {0.5f, 0.5f, 0.5f};
  }
  if (pc.x + pc.y + pc.z < 1e-5f) pc = {0.5f, 0.5f, 0.5f};
  m.pc = pc;
  m.pcShown = PcToShown(pc, m.y_to_x);
}

void ReadTraceLines(PatternModel& m, const KeyValueFile& file, int traceCount) {
  for (int i = 0; i < traceCount; ++i) {
    Trace& t = m.traces[i];
    t.x0 = file.GetFloat(Key("x0[%d]=", i));
    t.y0 = file.GetFloat(Key("y0[%d]=", i));
    t.a = file.GetFloat(Key("a[%d]=", i));
    t.b = file.GetFloat(Key("b[%d]=", i));
  }
}

// A missing construction record becomes 0,0,0, which builds nothing, so the records after it
// keep their positions (they refer to traces and poles by creation order).
void ReadConnections(Engine& engine, const KeyValueFile& file, int connectionCount,
                     Problems& problems) {
  engine.connectionCount = connectionCount;
  int missing = 0;
  for (int i = 0; i < connectionCount; ++i) {
    int32_t kind = 0, first = 0, second = 0;
    if (!file.GetInt3(Key("Connection[%d]=", i), kind, first, second)) ++missing;
    engine.connections[i] = {static_cast<uint16_t>(kind), static_cast<uint16_t>(first),
                             static_cast<uint16_t>(second)};
  }
  if (missing > 0)
    problems.Add(std::to_string(missing) +
                 " of the \"Connection\" records are missing; each was read as 0,0,0, a record "
                 "that builds nothing.");
}

// A band connection derives its target from the ones before it, so the list ends before a
// missing record.
void ReadBandConnections(Engine& engine, const KeyValueFile& file, int bandConnectionCount,
                         Problems& problems) {
  int bandCount = bandConnectionCount;
  for (int i = 0; i < bandConnectionCount; ++i) {
    int32_t reference = 0, direction = 0, target = 0;
    if (!file.GetInt3(Key("ConnectionsForBand[%d]=", i), reference, direction, target)) {
      bandCount = i;
      char text[256];
      std::snprintf(text, sizeof text,
                    "The band connection record %d is missing; only the %d before it were read.",
                    i, i);
      problems.Add(text);
      break;
    }
    engine.bandConnections[i] = {static_cast<uint16_t>(reference),
                                 static_cast<uint16_t>(direction), static_cast<uint16_t>(target)};
  }
  engine.bandConnectionCount = bandCount;
}

void ReadOrdersOfReflection(PatternModel& m, const KeyValueFile& file, int traceCount) {
  bool anyOrder = false;
  for (int i = 0; i < traceCount; ++i) {
    m.ordersOfReflection[i] = static_cast<uint8_t>(file.GetInt(Key("OrdersOfReflection[%d]=", i)));
    anyOrder = anyOrder || m.ordersOfReflection[i] != 0;
  }
  if (traceCount > 0 && !anyOrder)
    for (int i = 0; i < traceCount; ++i) m.ordersOfReflection[i] = 1;
}

LatticeParams ReadLattice(const KeyValueFile& file, Problems& problems) {
  LatticeParams lp;
  lp.a = file.GetFloat("a=");
  lp.b = file.GetFloat("b=");
  lp.c = file.GetFloat("c=");
  lp.alpha = file.GetFloat("alpha=") * kDegToRadFactor;
  lp.beta = file.GetFloat("beta=") * kDegToRadFactor;
  lp.gamma = file.GetFloat("gamma=") * kDegToRadFactor;
  const float values[] = {lp.a, lp.b, lp.c, lp.alpha, lp.beta, lp.gamma};
  bool latticeFinite = std::all_of(std::begin(values), std::end(values), Finite);
  bool latticeSet = std::all_of(std::begin(values), std::end(values),
                                [](float v) { return v >= kMinLatticeValue; });
  if (!latticeFinite)
    problems.Add(
        "The lattice parameters hold numbers that are not finite; 1, 1, 1, 90, 90, 90 is used.");
  if (!latticeFinite || !latticeSet) lp = LatticeParams{};
  return lp;
}

// A derived band that had no solution was saved as not-a-number; its width is derived again from
// the band connections, so only measured bands are worth a message.
void ReadBandWidths(Engine& engine, const KeyValueFile& file, int traceCount, Problems& problems) {
  PatternModel& m = engine.model;
  int badTheta = 0;
  for (int i = 0; i < traceCount; ++i) {
    float theta = file.GetFloat(Key("theta[%d]=", i));
    if (!Finite(theta)) {
      bool derived = false;
      for (int k = 0; k < engine.bandConnectionCount && !derived; ++k)
        derived = engine.bandConnections[k].target == i;
      if (!derived) ++badTheta;
      theta = 0.0f;
    }
    m.theta[i] = theta;
  }
  if (badTheta > 0)
    problems.Add(std::to_string(badTheta) +
                 " band width(s) are not finite numbers; those traces have no band width now.");
}

ProjectReadReport ReadProjectImpl(Engine& engine, KeyValueFile& file, Problems& problems) {
  ProjectReadReport report;
  report.fileRead = true;
  PatternModel& m = engine.model;

  ReadHeader(engine, file, problems);
  ReadVoltage(engine, file, problems);
  const int32_t traceCount = ReadTraceCount(file, problems);
  m.traceCount = traceCount;

  // A full log (capacity records) is a valid project: reading accepts every count it can hold.
  const int connectionCount = ReadRecordCount(file, "Nbr_of_connections=", "Connection[%d]=",
                                              kMaxConnections, "\"Connection\"", problems);
  const int bandConnectionCount =
      ReadRecordCount(file, "Nbr_of_connections_for_bands=", "ConnectionsForBand[%d]=",
                      kMaxBandConnections, "\"ConnectionsForBand\"", problems);

  ReadOrientationAndCentre(m, file, problems);
  ReadTraceLines(m, file, traceCount);
  ReadConnections(engine, file, connectionCount, problems);
  ReadBandConnections(engine, file, bandConnectionCount, problems);
  ReadOrdersOfReflection(m, file, traceCount);
  engine.latticeParams = ReadLattice(file, problems);
  ReadBandWidths(engine, file, traceCount, problems);

  engine.requests.SetAll();
  return report;
}

}  // namespace

fs::path ImagePath(const PatternIdentity& pattern) {
  // A file without extension is folder/name, not "name.".
  if (pattern.extension.empty()) return fs::path(pattern.folder + "/" + pattern.name);
  return fs::path(pattern.folder + "/" + pattern.name + "." + pattern.extension);
}

fs::path ProjectPath(const PatternIdentity& pattern) {
  return fs::path(pattern.folder + "/" + pattern.name + ".gpd");
}

ProjectReadReport ReadProjectFrom(Engine& engine, const KeyValueFile& file) {
  Problems problems;
  KeyValueFile copy = file;
  ProjectReadReport report = ReadProjectImpl(engine, copy, problems);
  report.fileFound = true;
  ShowProblems(engine, "", problems.texts, report);
  return report;
}

ProjectReadReport ReadProject(Engine& engine, bool keepDamagedCopy) {
  return ReadProject(engine, ProjectPath(engine.pattern), keepDamagedCopy);
}

ProjectReadReport ReadProject(Engine& engine, const fs::path& path, bool keepDamagedCopy) {
  KeyValueFile file;
  file.Load(path);   // a missing file is an empty project
  const std::string name = "\"" + path.string() + "\"";
  Problems problems;
  ProjectReadReport report;
  std::error_code ec;

  if (file.lastLoadStatus() == KeyValueFile::LoadStatus::kUnreadable) {
    report = ReadProjectImpl(engine, file, problems);   // the defaults
    report.fileRead = false;
    report.fileFound = true;
    problems.texts.clear();
    const bool regular = fs::is_regular_file(path, ec);
    problems.Add(regular ? "The file exists but cannot be read. The pattern opens as an empty "
                           "project."
                         : "This name belongs to something that is not a file. The pattern "
                           "opens as an empty project, and it cannot be saved there.");
    // The next save would replace the unreadable file: move it aside first.
    if (regular && keepDamagedCopy) {
      fs::path aside = FreeSiblingName(path);
      if (!aside.empty()) {
        fs::rename(path, aside, ec);
        if (!ec) report.keptCopy = aside;
      }
    }
  } else {
    report = ReadProjectImpl(engine, file, problems);
    report.fileFound = file.lastLoadStatus() == KeyValueFile::LoadStatus::kLoaded;
    if (!report.fileFound) report.fileRead = false;
    // Keep the file as it was before the next save replaces it with what could be read.
    if (!problems.texts.empty() && keepDamagedCopy) {
      fs::path copy = FreeSiblingName(path);
      if (!copy.empty() && fs::copy_file(path, copy, ec) && !ec) report.keptCopy = copy;
    }
  }
  if (!report.keptCopy.empty())
    problems.Add("The file as it was has been kept as \"" + report.keptCopy.string() + "\".");
  ShowProblems(engine, name, problems.texts, report);
  return report;
}

void ComposeProject(const Engine& engine, KeyValueFile& file) {
  const PatternModel& m = engine.model;
  const int traceCount = std::clamp<int32_t>(m.traceCount, 0, kMaxTraces);
  const int connectionCount = std::clamp<int32_t>(engine.connectionCount, 0, kMaxConnections);
  const int bandCount = std::clamp<int32_t>(engine.bandConnectionCount, 0, kMaxBandConnections);
  auto deg = [](float rad) { return rad * 180.0f / 3.1415927f; };
  char line[96];

  file.ClearOutput();
  file.PutString("Software version=1.2.0", "");
  file.PutString("GPD file version=1.1", "");
  file.PutString("MP_file=", engine.mpFile);
  file.PutFloat("Acc_volt=", engine.accVolt);
  // "a=", "b=", "c=" before "alpha=", "beta=", "gamma=", which contain them.
  file.PutFloat("a=", engine.latticeParams.a);
  file.PutFloat("b=", engine.latticeParams.b);
  file.PutFloat("c=", engine.latticeParams.c);
  file.PutFloat("alpha=", deg(engine.latticeParams.alpha));
  file.PutFloat("beta=", deg(engine.latticeParams.beta));
  file.PutFloat("gamma=", deg(engine.latticeParams.gamma));
  file.PutInt("Nbr_of_lines=", traceCount);
  file.PutInt("Nbr_of_connections=", connectionCount);
  file.PutInt("Nbr_of_connections_for_bands=", bandCount);
  file.PutFloat("Proj_center_x=", m.pc.x);
  file.PutFloat("Proj_center_y=", m.pc.y);
  file.PutFloat("Proj_center_z=", m.pc.z);
  for (int i = 0; i < 9; ++i) file.PutFloat(Key("rotMx[%d]=", i), m.rotMx.m[i]);
  // Every "a[%d]=" before the "theta[%d]=" lines, which contain it.
  for (int i = 0; i < traceCount; ++i) {
    file.PutFloat(Key("x0[%d]=", i), m.traces[i].x0);
    file.PutFloat(Key("y0[%d]=", i), m.traces[i].y0);
    file.PutFloat(Key("a[%d]=", i), m.traces[i].a);
    file.PutFloat(Key("b[%d]=", i), m.traces[i].b);
  }
  for (int i = 0; i < connectionCount; ++i) {
    const Connection& c = engine.connections[i];
    std::snprintf(line, sizeof line, "Connection[%d]=%u,%u,%u", i, unsigned(c.kind),
                  unsigned(c.first), unsigned(c.second));
    file.PutString(line, "");
  }
  for (int i = 0; i < traceCount; ++i) file.PutFloat(Key("theta[%d]=", i), m.theta[i]);
  for (int i = 0; i < bandCount; ++i) {
    const BandConnection& c = engine.bandConnections[i];
    std::snprintf(line, sizeof line, "ConnectionsForBand[%d]=%u,%u,%u", i, unsigned(c.reference),
                  unsigned(c.direction), unsigned(c.target));
    file.PutString(line, "");
  }
  for (int i = 0; i < traceCount; ++i)
    file.PutInt(Key("OrdersOfReflection[%d]=", i), m.ordersOfReflection[i]);
}

bool SaveProject(const Engine& engine) {
  if (!engine.patternLoaded || engine.projectUnread) return false;
  return SaveProject(engine, ProjectPath(engine.pattern));
}

bool SaveProject(const Engine& engine, const fs::path& path, SaveError* error) {
  KeyValueFile file;
  ComposeProject(engine, file);
  return file.Save(path, error);
}

std::string SaveFailureMessage(const fs::path& path, const SaveError& error) {
  return "The project could not be saved to \"" + path.string() + "\": " + error.reason + ".";
}

bool SaveProjectTelling(Engine& engine, SaveMoment moment) {
  // A project never read (the canvas failed before initDrawing) is left as it is on disk.
  if (!engine.patternLoaded || engine.projectUnread) return false;
  const fs::path path = ProjectPath(engine.pattern);
  SaveError error;
  if (SaveProject(engine, path, &error)) {
    // The note of a failed save goes; one about the results export stays.
    if (moment == SaveMoment::kBackup && engine.canvasNoteKind > 0 &&
        engine.canvasNoteKind <= int32_t(SaveFailure::kOther)) {
      engine.canvasNote.clear();
      engine.canvasNoteKind = 0;
    }
    return true;
  }
  const std::string text = SaveFailureMessage(path, error);
  if (moment == SaveMoment::kBackup) {
    // Told once: the note stays until the kind of failure changes or a save succeeds.
    if (engine.canvasNoteKind != int32_t(error.kind)) {
      engine.canvasNote = text + " No backup is made.";
      engine.canvasNoteKind = int32_t(error.kind);
    }
    return false;
  }
  std::string question = text + (moment == SaveMoment::kExit
                                     ? "\nThe measurements made since the last save would be lost."
                                     : "\nThe measurements made since the last save would be lost "
                                       "when the other pattern opens.");
  question += "\n\nSave the project somewhere else?";
  // The user may pick a place that fails too: say why and let them choose again.
  for (int attempt = 0; attempt < 5 && engine.dialogs->AskYesNo(question); ++attempt) {
    const std::optional<std::string> chosen =
        engine.dialogs->ChooseSavePath((fs::path(engine.pattern.name + ".gpd")).string());
    if (!chosen) break;
    SaveError again;
    if (SaveProject(engine, fs::path(*chosen), &again)) return true;
    question = SaveFailureMessage(*chosen, again) + "\n\nSave the project somewhere else?";
  }
  return false;
}

}  // namespace varnex
