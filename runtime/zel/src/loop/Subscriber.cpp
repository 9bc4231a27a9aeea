/*
 * Keeps a link to a publisher and mounts copies_ on each connection it makes. connect() runs from
 * the constructor and then from a timer: a failed attempt or a closed connection goes to ended(),
 * which arms that timer if options_.reconnect is set. Pauses double up to longestPause and return
 * to firstPause once a connection is in sync.
 */
#include <Zel/Exception.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/Subscriber.h>

#include <algorithm>

namespace Zel {

Subscriber::Subscriber(ActivityLoop& loop, StreamEndpoint const& where, Options const& options)
    : Subscriber(loop, where, Dir::dirIs(Name()), options) {}

Subscriber::Subscriber(ActivityLoop& loop, StreamEndpoint const& where)
    : Subscriber(loop, where, Options()) {}

Subscriber::Subscriber(ActivityLoop& loop, StreamEndpoint const& where, Ptr<Dir> copies,
                       Options const& options)
    : loop_(loop),
      endpoint_(where),
      options_(options),
      copies_(copies ? std::move(copies) : Dir::dirIs(Name())),
      pause_(options.firstPause) {
   connect();
}

Subscriber::~Subscriber() {
   // The timer and both connection callbacks capture this, so all are removed before close() can
   // set one off.
   if (retry_) loop_.timerDel(*retry_);
   if (connection_) {
      connection_->onClosedIs(nullptr);
      connection_->onInSyncIs(nullptr);
      if (connection_->isOpen()) connection_->close("the subscriber is done");
   }
}

void Subscriber::connect() {
   if (retry_) {
      loop_.timerDel(*retry_);
      retry_.reset();
   }
   retryPause_.reset();
   if (connection_) connection_->onInSyncIs(nullptr);
   connection_ = nullptr;
   Ptr<StreamConnection> c;
   try {
      Expect expect(Exception::rangeId);
      c = endpoint_.connect(options_.connection);
   } catch (RangeException const& e) {
      // Without reconnect no timer is ever armed, so this attempt is the constructor's and the
      // exception reaches its caller.
      if (!options_.reconnect) throw;
      ended(e.message());
      return;
   }
   // The directory and the callbacks are in place before the loop gets the connection, so no early
   // event is missed.
   c->demuxer()->mountDirIs(copies_);
   c->onInSyncIs([this](StreamConnection&) {
      ++syncs_;
      // Reset here and not on connecting, so a publisher that accepts and then drops the link
      // before sync still meets growing pauses.
      pause_ = options_.firstPause;
      if (onInSync_) onInSync_();
   });
   c->onClosedIs([this](StreamConnection& closed) {
      String8 const why = closed.closeReason();
      // Runs before onLinkLost_, so the callback finds the error recorded and any retry already
      // armed.
      ended(why);
      if (onLinkLost_) onLinkLost_(why);
   });
   connection_ = c;
   loop_.connectionIs(c);
}

void Subscriber::ended(String8 const& why) {
   lastError_ = why;
   if (!options_.reconnect) return;
   retryPause_ = pause_;
   retry_ = loop_.timerIs(pause_, [this] { connect(); });
   // With a first pause of 1 and a longest of 5, the waits are 1, 2, 4, 5, 5.
   pause_ = std::min(pause_ * 2, options_.longestPause);
}

}  // namespace Zel
