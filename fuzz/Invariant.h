// The invariants the fuzz targets hold their code to, and what happens when one breaks.
//
// A target checks its invariants after every input, not only that nothing crashed; a break
// prints the invariant and what was seen, and aborts, so that libFuzzer keeps the input as a
// crash and the replay test of that input fails. The rule: a break that a fault still being mended
// explains (a row of KnownFaults.cpp) is reported once per process and tolerated, so that a
// campaign goes on past it. HWFUZZ_STRICT in the environment makes the breaks of some faults
// fatal again, which is how to see whether a fault is mended before its row goes: "all", or
// their numbers ("15" or "12,16").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hwfuzz {

// The names of the invariants, as a break reports them and KnownFaults.cpp matches them.
namespace invariant {
// The peer's bytes never make this side break a rule of the runtime (an internal error).
inline constexpr char noInternalError[] = "no internal error";
// A connection settles: with no new input, it stops moving bytes.
inline constexpr char settles[] = "a connection comes to rest";
// Whatever a connection writes is a well-formed attribute log.
inline constexpr char wellFormedOutput[] = "what a connection writes is well formed";
// A message that is refused, or a stream that cannot be read on, changes no copy.
inline constexpr char refusalChangesNothing[] = "a refused message changes nothing";
// The same bytes give the same copies, whether they arrive at once or a frame at a time.
inline constexpr char deliveryIndependent[] = "delivery does not matter";
// A copy that refused a message of its source is no longer said to be in sync.
inline constexpr char refusedCopyNotInSync[] = "a copy that refused its source is not in sync";
// A copy keeps its state when its connection goes.
inline constexpr char linkLossKeepsCopies[] = "losing the link changes no copy";
// A copy stays read-only for as long as it is mounted, whatever its links do.
inline constexpr char copyStaysReadOnly[] = "a copy stays read-only";
// A peer's pin on a copy (isNondestructing) goes with the peer's claim on it: once the link and
// the directory are gone, the copy goes with its last reference.
inline constexpr char pinGoesWithClaim[] = "a copy's pin goes with its peer's claim";
// A copy published again reaches a further mirror whole: a relay passes on what it holds.
inline constexpr char copyRelays[] = "a copy streams on as it is";
// Nothing a subscriber sends changes the publisher's tree or its directory.
inline constexpr char publishedTreeUnchanged[] = "the published tree is unchanged";
inline constexpr char publishedDirUnchanged[] = "the published directory is unchanged";
// A connection that serves makes no entity, adapter or copy for what its subscriber announces.
inline constexpr char servingMakesNothing[] = "a serving connection makes nothing for its peer";
// A subscriber adds no name to the process's table of interface names.
inline constexpr char subscriberAddsNoName[] = "a subscriber adds no interface name";
// A subscriber that reads the publisher's stream refuses none of it, and once in sync holds
// exactly the published tree.
inline constexpr char publisherStreamsItsTree[] = "a mirror of the publisher holds its tree";
// A read that fails consumes nothing (no byte, no text, no name, no quota).
inline constexpr char failedReadConsumesNothing[] = "a failed read consumes nothing";
// A value that was read is written back as the bytes or text it was read from (or, for text,
// as a form that reads back to it), and reads back equal.
inline constexpr char valueRoundTrips[] = "a value reads back as it was written";
// A whole-text reader gives what the reader gave, or the junk error for what is left over.
inline constexpr char wholeTextAgrees[] = "the whole-text reader agrees with the reader";
// Two readers of one text form agree on its value.
inline constexpr char readersAgree[] = "readers of one form agree";
}  // namespace invariant

// Reports the break of `invariant` with what was seen, and aborts unless a known fault explains
// it; returns (having reported it the first time) when one does.
void broken(char const* invariant, std::string_view detail);

inline void check(bool holds, char const* invariant, std::string_view detail = {}) {
   if (!holds) broken(invariant, detail);
}

// Collects the internal errors raised on this thread while it lives (Zel's internal-exception
// hook): the demuxer refuses whatever a message raises, so only this tells a broken rule of the
// runtime from a malformed value. Scopes do not nest.
class InternalErrors {
public:
   InternalErrors();
   ~InternalErrors();
   InternalErrors(InternalErrors const&) = delete;
   InternalErrors& operator=(InternalErrors const&) = delete;

   std::vector<std::string> const& messages() const;
   void clear();
};

// A fault being mended (the number it is tracked by, and what it is) that explains the breaks of
// one invariant whose detail contains `seen`.
struct KnownFault {
   char const* invariant;
   char const* seen;
   int fault;
   char const* what;
};
std::vector<KnownFault> const& knownFaults();

}  // namespace hwfuzz
