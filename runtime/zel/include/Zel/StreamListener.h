// Zel::StreamListener: a listening socket that an activity loop accepts streaming connections
// from, whatever the socket's family (a Unix-domain path, a TCP address with or without TLS).
//
// The rule: accept() never blocks; it answers null when nobody is waiting, and throws only when
// the accept itself fails (the process is out of descriptors or memory), which the loop answers by
// watching the listener less for a moment.
#pragma once

#include <Zel/Ptr.h>
#include <Zel/StreamConnection.h>
#include <Zel/String8.h>

namespace Zel {

class StreamListener : public PtrInterface {
public:
   virtual int fd() const = 0;
   // Where it listens, as its errors and refusals name it (a path, or HOST:PORT).
   virtual String8 const& description() const = 0;
   // A connection accepted now (the accepting side), or null when none is waiting.
   virtual Ptr<StreamConnection> accept(StreamConnection::Options const& options) = 0;
   // Stops listening now, though the listener may be held on (by the connections it accepted);
   // fd() is -1 after. Its destruction does the same.
   virtual void close() = 0;

protected:
   ~StreamListener() override = default;
};

}  // namespace Zel
