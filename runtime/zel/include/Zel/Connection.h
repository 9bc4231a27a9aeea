// Zel::Connection: one end of an attribute-log link between two processes.
//
// A connection pairs the output that sends to the peer with the input that receives from it, so
// that a stream adapter writing on an output can find the input of the same link (and through it
// the link's demuxer). Each of the two knows its connection (Connection::Out::connection(),
// ByteConnection::In::connection()) for as long as the connection lives; the connection holds
// both counted. Zel::Connection::Out (ConnectionOut.h) is the byte output under every connection's
// output, Zel::ByteConnection::In (ByteConnectionIn.h) the byte input. A connection is a counted
// runtime object: hold it in a Ptr.
//
// A connection can also have a work listener: whoever drives it (an activity loop) hears when it
// was given something to do that none of its descriptors will report, so that the driver need
// only step the connections that have something to do.
#pragma once

#include <Zel/Ptr.h>

namespace Zel {

namespace NboAttrLog {
class Out;
class In;
class Demuxer;
}  // namespace NboAttrLog

class Connection : public PtrInterface {
public:
   class Out;

   NboAttrLog::Out* rawOut() const { return out_; }
   NboAttrLog::In* rawIn() const { return in_; }
   // The demuxer that reads this connection's input, when the connection has one (a streaming
   // connection does; a bare pairing, as in codec tests, does not). Asked on every change an
   // adapter handles, so it is a plain read.
   NboAttrLog::Demuxer* demuxer() const { return demuxer_; }

   // Told that the connection has work that no descriptor of its will report: bytes written to an
   // output that held none, a flow-out scheduled, a published entry that changed, a close. It
   // may be told more than once for the same work, and must not step the connection from inside
   // the call (the writer that tells it is still at work).
   class WorkListener {
   public:
      virtual void onConnectionWork(Connection& c) = 0;

   protected:
      ~WorkListener() = default;
   };
   // One listener at a time; null for none.
   void workListenerIs(WorkListener* l) { workListener_ = l; }
   WorkListener* workListener() const { return workListener_; }
   // The runtime's: something was given to this connection to do.
   void zelWorkIs() {
      if (workListener_) workListener_->onConnectionWork(*this);
   }

protected:
   // Both must be given; the connection holds them counted and tells each that it is theirs.
   Connection(Ptr<NboAttrLog::Out> const& out, Ptr<NboAttrLog::In> const& in);
   ~Connection() override;
   // Set by a connection that owns a demuxer, for as long as the demuxer lives.
   void zelDemuxerIs(NboAttrLog::Demuxer* d) { demuxer_ = d; }

private:
   NboAttrLog::Out* out_;
   NboAttrLog::In* in_;
   NboAttrLog::Demuxer* demuxer_ = nullptr;
   WorkListener* workListener_ = nullptr;
};

// A connection whose input is a stream of bytes (a socket, a pipe, an in-memory pair).
class ByteConnection : public Connection {
public:
   class In;

protected:
   ByteConnection(Ptr<NboAttrLog::Out> const& out, Ptr<NboAttrLog::In> const& in)
       : Connection(out, in) {}
   ~ByteConnection() override;
};

}  // namespace Zel
