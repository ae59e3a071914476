// Zone-axis automation over the crossings through which exactly three traces pass.
#include "crystal/zone_axis.h"

#include <algorithm>
#include <cassert>

namespace varnex {

// Keeps a list of the crossings with exactly three traces and walks it for a band whose width can
// be derived from a measured one. Rebuilding the list brings back entries that a rejection set to
// -1, so rejections last only while Propose is called with reuse. Propose records where its target
// sits in the list, and RejectLastProposal uses that position to take the zone out of later walks.
void ZoneAxisAutomation::RebuildZones(int32_t intersectionCount) {
  zoneCount_ = 0;
  const int32_t n = std::clamp(intersectionCount, 0, kMaxIntersections);
  for (int32_t i = 0; i < n; ++i) {
    const IntersectionTraces& at = model_->intersectionTraces[i];
    if (at.count != 3) continue;
    zones_[zoneCount_++] = {at.traces[0], at.traces[1], at.traces[2]};
  }
}

std::optional<BandProposal> ZoneAxisAutomation::Propose(bool reuse, int32_t intersectionCount,
                                                        Dialogs& dialogs) {
  assert(model_ && "ZoneAxisAutomation needs the pattern model; call Attach first");
  if (!reuse) RebuildZones(intersectionCount);

  const auto theta = [&](int32_t t) { return model_->theta[t]; };
  const auto profileWidth = [&](int32_t t) { return model_->profileBandWidth[t]; };

  bool haveCandidate = false;
  bool proposed = false;
  BandProposal candidate;
  for (int32_t z = 0; z < zoneCount_ && !proposed; ++z) {
    const Zone& zone = zones_[z];
    if (std::find(zone.begin(), zone.end(), -1) != zone.end()) continue;
    // With no trace below the threshold, the zone has nothing left to derive.
    if (std::none_of(zone.begin(), zone.end(),
                     [&](int32_t t) { return theta(t) < kMeasuredTheta; }))
      continue;
    for (int k = 0; k < 3 && !proposed; ++k) {
      if (!(theta(zone[k]) > kMeasuredTheta)) continue;
      // The other two traces, in zone order.
      const int ci = k == 0 ? 1 : 0;
      const int ei = k == 2 ? 1 : 2;
      const bool eUnmeasured = !(theta(zone[ei]) > kMeasuredTheta);
      // The later of the two is the target unless it is already measured. With k = 0 and only
      // position 1 unmeasured, the target is 1 and the direction 2.
      const int targetPos = eUnmeasured ? ei : ci;
      const int directionPos = eUnmeasured ? ci : ei;
      candidate = {zone[k], zone[directionPos], zone[targetPos]};
      haveCandidate = true;
      // A target that is too narrow stays in candidate while the walk goes on, so after a
      // fruitless walk the last one found decides the outcome below.
      if (profileWidth(candidate.target) > kProfileWidthMin) {
        // Zone 2 with target position 1 gives 7, which RejectLastProposal splits again into 7 / 3
        // = 2 and 7 % 3 = 1.
        lastProposal_ = z * 3 + targetPos;
        proposed = true;
      }
    }
  }
  if (!haveCandidate) {
    dialogs.ShowMessage("Cannot find zones axis with 3 planes");
    return std::nullopt;
  }
  if (theta(candidate.direction) > kMeasuredTheta && theta(candidate.target) > kMeasuredTheta)
    return std::nullopt;   // every band of the zone already has its width
  if (profileWidth(candidate.target) < kProfileWidthMin) {
    dialogs.ShowMessage("No more planes suitable for automation procedure");
    return std::nullopt;
  }
  model_->bandProposal = candidate;
  return candidate;
}

void ZoneAxisAutomation::RejectLastProposal() {
  if (lastProposal_ < 0 || lastProposal_ >= zoneCount_ * 3) return;
  zones_[lastProposal_ / 3][lastProposal_ % 3] = -1;
}

}  // namespace varnex
