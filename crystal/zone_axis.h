// Zone-axis automation: finds the next zone of exactly three traces in which one band width is
// known and another can be derived from it, and proposes that band connection.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "model/dialogs.h"
#include "model/fixed_array.h"
#include "model/pattern_model.h"

namespace varnex {

// Thresholds of the walk: a band counts as measured above kMeasuredTheta [rad], and a target
// needs a band-profile width above kProfileWidthMin [deg] to be derived.
constexpr float kMeasuredTheta = 1e-5f;
constexpr float kProfileWidthMin = 1e-4f;

class ZoneAxisAutomation {
 public:
  using Zone = std::array<int32_t, 3>;   // trace numbers in trace order; -1 names no trace

  explicit ZoneAxisAutomation(PatternModel* model = nullptr) : model_(model) {}
  void Attach(PatternModel* model) { model_ = model; }

  // Key P. Unless `reuse`, rebuilds the zone list from the first `intersectionCount` crossings.
  // Walks the zones for (reference, direction, target); on success writes the proposal into the
  // model's `bandProposal` and returns it. Otherwise reports through `dialogs` when there is
  // nothing to propose, leaves `bandProposal` as it was and returns nothing.
  std::optional<BandProposal> Propose(bool reuse, int32_t intersectionCount, Dialogs& dialogs);

  // Key O: the entry used by the last proposal becomes -1, so its zone takes no part in later
  // walks over the stored list. Nothing happens before the first proposal.
  void RejectLastProposal();

  int32_t zoneCount() const { return zoneCount_; }
  const Zone& zone(int32_t i) const { return zones_[i]; }
  // Zone index * 3 + the position of the proposed target in it; -1 before any proposal.
  int32_t lastProposalPosition() const { return lastProposal_; }

 private:
  void RebuildZones(int32_t intersectionCount);

  PatternModel* model_ = nullptr;
  FixedArray<Zone, kMaxIntersections> zones_;
  int32_t zoneCount_ = 0;
  int32_t lastProposal_ = -1;
};

}  // namespace varnex
