// Zel::Connection: one end of an attribute-log link between two processes.
//
// A connection pairs the output that sends to the peer with the input that receives from it, so
// that a stream adapter writing on an output can find the input of the same link. This header
// only declares the family; Zel::Connection::Out (ConnectionOut.h) is the byte output that every
// connection's output derives from. A connection is a counted runtime object: hold it in a Ptr.
#pragma once

#include <Zel/Ptr.h>

namespace Zel {

class Connection : public PtrInterface {
public:
   class Out;

protected:
   Connection() = default;
   ~Connection() override;
};

// A connection whose input is a stream of bytes (a socket, a pipe, an in-memory pair).
// Zel::ByteConnection::In (ByteConnectionIn.h) is the byte input that such inputs derive from.
class ByteConnection : public Connection {
public:
   class In;

protected:
   ByteConnection() = default;
   ~ByteConnection() override;
};

}  // namespace Zel
