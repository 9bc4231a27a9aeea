// The budget of names new to the process that every connection from one peer process shares, so
// that a peer gains nothing by opening more connections: what its names take of the process's
// table stays what one connection may take.
#pragma once

#include <Zel/Types.h>

#include <atomic>
#include <memory>

namespace Zel {

// The budget shared by the connections from the process at the other end of the Unix-domain
// socket `fd` (made with `quota` names for the first of them); null when the peer is not a
// process this host can name, whose connection then keeps a budget of its own. Any thread.
std::shared_ptr<std::atomic<U32>> peerNameQuota(int fd, U32 quota);

}  // namespace Zel
