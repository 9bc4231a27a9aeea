/*
 * Ties one attribute-log output and one input into a pair: both are kept alive by a counted
 * reference and point back at the connection until the destructor, which clears the back pointers
 * before it gives the references up.
 */
#include <Zel/Connection.h>
#include <Zel/Exception.h>
#include <Zel/NboAttrLogIn.h>
#include <Zel/NboAttrLogOut.h>

namespace Zel {

Connection::Connection(Ptr<NboAttrLog::Out> const& out, Ptr<NboAttrLog::In> const& in)
    : out_(out.ptr()), in_(in.ptr()) {
   if (!out_ || !in_) throwRangeException("null ValidPtr");
   if (out_->connection() || in_->connection()) {
      throwRangeException("attribute-log connection: the output or input has a connection already");
   }
   out_->newRef();
   in_->newRef();
   out_->connection_ = this;
   in_->connection_ = this;
}

Connection::~Connection() {
   out_->connection_ = nullptr;
   in_->connection_ = nullptr;
   out_->deleteRef();
   in_->deleteRef();
}

ByteConnection::~ByteConnection() = default;

}  // namespace Zel
