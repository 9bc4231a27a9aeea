// The table of the stored scalar attributes of every status entity.
//
// The counters, logFirst, logLast and version differ only in name, id, width, whether they have
// an incrementer, and the dirty bit their stream adapter keeps for them. Every rule that touches
// them (readers, writers, callbacks, names, streaming) is written once over this table.
//
// X(name, Name, id, width, inc, dirtyBit): width is U32 or U64; inc is Inc or NoInc.
#pragma once

#define HOSTWATCH_COUNTER_ATTRS(X)                                          \
   X(learnedDynamicMacs, LearnedDynamicMacs, 258, U32, Inc, 1)              \
   X(learnedSecureMacs, LearnedSecureMacs, 259, U32, Inc, 2)                \
   X(configuredDynamicMacs, ConfiguredDynamicMacs, 260, U32, Inc, 3)        \
   X(configuredSecureMacs, ConfiguredSecureMacs, 261, U32, Inc, 4)          \
   X(configuredStaticMacs, ConfiguredStaticMacs, 262, U32, Inc, 5)          \
   X(peerDynamicMacs, PeerDynamicMacs, 263, U32, Inc, 6)                    \
   X(peerStaticMacs, PeerStaticMacs, 264, U32, Inc, 7)                      \
   X(peerSecureMacs, PeerSecureMacs, 265, U32, Inc, 8)                      \
   X(learnedRemoteMacs, LearnedRemoteMacs, 266, U32, Inc, 9)                \
   X(configuredRemoteMacs, ConfiguredRemoteMacs, 267, U32, Inc, 10)         \
   X(receivedRemoteMacs, ReceivedRemoteMacs, 268, U32, Inc, 11)             \
   X(peerLearnedRemoteMacs, PeerLearnedRemoteMacs, 269, U32, Inc, 12)       \
   X(peerConfiguredRemoteMacs, PeerConfiguredRemoteMacs, 270, U32, Inc, 13) \
   X(peerReceivedRemoteMacs, PeerReceivedRemoteMacs, 271, U32, Inc, 14)     \
   X(addEvents, AddEvents, 272, U64, Inc, 15)                               \
   X(removeEvents, RemoveEvents, 273, U64, Inc, 16)                         \
   X(moveEvents, MoveEvents, 274, U64, Inc, 17)                             \
   X(otherEvents, OtherEvents, 275, U64, Inc, 18)

#define HOSTWATCH_LOG_ATTRS(X)                \
   X(logFirst, LogFirst, 277, U32, NoInc, 20) \
   X(logLast, LogLast, 278, U32, NoInc, 21)   \
   X(version, Version, 280, U64, Inc, 22)

#define HOSTWATCH_SCALAR_ATTRS(X) HOSTWATCH_COUNTER_ATTRS(X) HOSTWATCH_LOG_ATTRS(X)

// How a writer takes its argument: u32 by value, u64 by const reference.
#define HOSTWATCH_ARG_U32 ::Zel::U32
#define HOSTWATCH_ARG_U64 ::Zel::U64 const&
