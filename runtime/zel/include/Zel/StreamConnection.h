// Zel::StreamConnection: one end of a streaming link: an attribute-log output and input over a
// byte transport, and the demuxer that reads the input and schedules the output's flow-outs.
//
// A connection sends its preamble when it is made (and refuses a send headroom that could not hold
// the largest message, Demuxer::largestMessage). Each step moves bytes without blocking:
// receive() reads what the transport has into the input and dispatches every complete message,
// flush() writes what the output holds, and runFlowOuts() lets scheduled flow-outs fill the room
// the flush made. An activity loop (ActivityLoop.h) calls these when the transport is ready; a
// test may call them itself, or step() which does all three. A connection closes when its peer
// goes (and says why, if the peer did), when the peer's stream cannot be read on or the peer it
// copies sent a message it refused (closeReason() says why), or on close(); closing writes what
// the transport takes of the output at once, and a closed connection moves no more bytes, and
// its demuxer lets its adapters go.
//
// What the peer can make this side hold is bounded: the input's capacity (which also bounds a
// message), the names it may add to the interface-name table (newNameQuota, shared by every
// connection from one peer process on a Unix-domain socket), the demuxer's budgets; and
// what this side holds for a slow peer is bounded by the output's hard limit.
// The rule: a connection belongs to one thread.
#pragma once

#include <Zel/ByteTransport.h>
#include <Zel/Connection.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/Ptr.h>
#include <Zel/String8.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace Zel {

class StreamConnection : public ByteConnection {
public:
   struct Options {
      // The output's soft limit (hasSufficientBuffer), and the headroom above it that bounds a
      // message and what the output holds for a peer that stops reading.
      std::size_t outCapacity = 64 * 1024;
      std::size_t outHeadroom = 64 * 1024;
      std::size_t inCapacity = 256 * 1024;
      // Once a publishing connection has sent its subscriber everything it owed (it reported
      // the connection in sync), it keeps little in flight: its output's window narrows to
      // steadyWindow (at most outCapacity) and its socket's send buffer to steadySocketBuffer
      // (0 leaves either as it is). A subscriber that cannot keep up then gets the latest values
      // from the dirty bits soon, rather than a standing queue of old ones. A resend (a root
      // published since) has the whole capacity again until it is done.
      std::size_t steadyWindow = 16 * 1024;
      int steadySocketBuffer = 16 * 1024;
      U32 newNameQuota = 4096;
      NboAttrLog::Demuxer::Options demuxer;
      String8 name;

      // The options of the front door (Publisher, Subscriber): the defaults, offering the peer
      // every encoding this side reads.
      static Options offering() {
         Options o;
         o.demuxer.offeredCapabilities = NboAttrLog::capabilityWholeState;
         return o;
      }
   };

   static Ptr<StreamConnection> connectionIs(std::unique_ptr<ByteTransport> transport,
                                             NboAttrLog::Demuxer::Role role,
                                             Options const& options);
   static Ptr<StreamConnection> connectionIs(std::unique_ptr<ByteTransport> transport,
                                             NboAttrLog::Demuxer::Role role) {
      return connectionIs(std::move(transport), role, Options());
   }
   // Both ends of an in-memory pair (the first is the connecting side).
   static std::pair<Ptr<StreamConnection>, Ptr<StreamConnection>> memoryPairIs(
       Options const& a, Options const& b, std::size_t transportCapacity = 256 * 1024);
   // Both ends of a socketpair.
   static std::pair<Ptr<StreamConnection>, Ptr<StreamConnection>> socketPairIs(Options const& a,
                                                                               Options const& b);

   NboAttrLog::Out* out() const { return rawOut(); }
   NboAttrLog::In* in() const { return rawIn(); }
   ByteTransport& transport() const { return *transport_; }
   String8 const& name() const { return name_; }

   bool isOpen() const { return open_; }
   String8 const& closeReason() const { return closeReason_; }
   void close(String8 const& reason);
   // Told once, after the connection has closed.
   void onClosedIs(std::function<void(StreamConnection&)> f) { onClosed_ = std::move(f); }

   // Whether the peer has said that it sent everything it owed (the whole state of each root it
   // publishes), with the connection open. Each copy's own state is its directory entry's.
   bool inSync() const;
   // Told when the connection comes in sync, after the message that says so has been applied.
   void onInSyncIs(std::function<void(StreamConnection&)> f) { onInSync_ = std::move(f); }
   // Whether this side has anything left to send the peer: bytes in the output, or what its
   // demuxer has still to write (the whole state of a root, changes, the report of being in
   // sync). A publisher that owes a subscriber nothing has sent it all it has.
   bool owesPeer() const;

   // Each returns whether it moved anything.
   bool receive();
   bool flush();
   bool runFlowOuts();
   bool step();
   // Whether the output holds bytes that a flush would write.
   bool wantsWrite() const;
   // Whether a step could make progress without the transport becoming ready.
   bool hasWork() const;
   // Whether the connection keeps its steady, narrow window in flight now (see Options).
   bool isSteady() const { return steady_; }

protected:
   StreamConnection(std::unique_ptr<ByteTransport> transport, NboAttrLog::Demuxer::Role role,
                    Options const& options);
   ~StreamConnection() override;

private:
   bool receiveSome();
   String8 peerClosed() const;
   void steadyIs(bool steady);

   std::unique_ptr<ByteTransport> transport_;
   Ptr<NboAttrLog::Demuxer> demuxer_;
   String8 name_;
   bool open_ = true;
   String8 closeReason_;
   std::function<void(StreamConnection&)> onClosed_;
   std::function<void(StreamConnection&)> onInSync_;
   std::size_t steadyWindow_;
   int steadySocketBuffer_;
   int socketBuffer_ = 0;  // the socket's send buffer before it was narrowed, 0 until then
   bool steady_ = false;
};

}  // namespace Zel
