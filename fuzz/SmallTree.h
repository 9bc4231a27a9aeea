// The small status tree that the fuzz targets and their seed corpus share: a switch "sw" with an
// interface and a fid, counters and a few events, and a fixed script of changes to it (children
// made and deleted in both collections). The publisher's target serves it; the seed generator
// streams it, so that the seeds name the same entities under the same ids as the target's publisher
// does.
#pragma once

#include <Hostwatch/Status.h>
#include <Zel/Ptr.h>

namespace hwfuzz {

Zel::Ptr<Hostwatch::Status> smallTree();

// How many steps the change script has, and step `i` of it (counters, events added and
// dropped, a child made and a child deleted).
inline constexpr int smallTreeChangeSteps = 8;
void changeSmallTree(Hostwatch::Status& sw, int step);

}  // namespace hwfuzz
