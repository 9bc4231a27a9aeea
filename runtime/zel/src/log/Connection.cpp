#include <Zel/Connection.h>

namespace Zel {

Connection::~Connection() = default;

ByteConnection::~ByteConnection() = default;

}  // namespace Zel
