/*
 * Offers one directory of entities, roots_, to every connection its listener accepts. The loop
 * passes each new connection to accepted(), which records it, lets onSubscriber_ set it up and
 * then publishes roots_ through the connection's demuxer. A connection put on hold during that
 * callback is published to later, by release(). subscribers_ keeps the connections referenced
 * while held_ has bare pointers to them, so both lists drop a connection in its closed callback.
 */
#include <Zel/Exception.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/Publisher.h>

#include <algorithm>

namespace Zel {

Publisher::Publisher(ActivityLoop& loop, StreamEndpoint const& where, Options const& options)
    : Publisher(loop, where, Dir::dirIs(Name()), options) {}

Publisher::Publisher(ActivityLoop& loop, StreamEndpoint const& where)
    : Publisher(loop, where, Dir::dirIs(Name()), Options()) {}

Publisher::Publisher(ActivityLoop& loop, StreamEndpoint const& where, Ptr<Dir> roots)
    : Publisher(loop, where, std::move(roots), Options()) {}

Publisher::Publisher(ActivityLoop& loop, StreamEndpoint const& where, Ptr<Dir> roots,
                     Options const& options)
    : loop_(loop),
      endpoint_(where),
      roots_(roots ? std::move(roots) : Dir::dirIs(Name())),
      listener_(where.listen(options.socketMode, options.socketGroup)) {
   // The callback captures this, so the destructor has to take the listener off the loop before
   // anything else goes.
   loop_.listenerIs(
       listener_, [this](Ptr<StreamConnection> const& c) { accepted(c); },
       ActivityLoop::ListenerOptions{options.connection, options.maxSubscribers});
}

Publisher::~Publisher() {
   loop_.listenerDel(listener_);
   // The connections it accepted hold it until the loop lets them go.
   listener_->close();
   listener_ = nullptr;
   held_.clear();
   auto open = std::move(subscribers_);
   subscribers_.clear();
   for (auto const& c : open) {
      // Cleared first, since close() could otherwise call back into a publisher that is being
      // destroyed.
      c->onClosedIs(nullptr);
      c->close("the publisher has stopped");
   }
}

void Publisher::accepted(Ptr<StreamConnection> const& c) {
   subscribers_.push_back(c);
   c->onClosedIs([this](StreamConnection& gone) {
      std::erase(held_, &gone);
      std::erase_if(subscribers_, [&](Ptr<StreamConnection> const& s) { return s.ptr() == &gone; });
   });
   // Before publishing, so that what it decides for the connection (whether the peer may write,
   // say) holds for the adapters that publishing makes.
   if (onSubscriber_) onSubscriber_(*c);
   // If onSubscriber_ called hold(), the roots wait for release().
   if (std::find(held_.begin(), held_.end(), c.ptr()) == held_.end()) {
      c->demuxer()->publishedDirIs(roots_);
   }
}

// A second hold of the same connection changes nothing, so one release() is enough to undo several
// holds.
void Publisher::hold(StreamConnection& c) {
   if (std::find(held_.begin(), held_.end(), &c) != held_.end()) return;
   held_.push_back(&c);
   c.demuxer()->syncHeldIs(true);
}

// Does nothing for a connection that is not held, and only forgets one that has closed. The roots
// are published while the sync hold still stands; only then is it lifted.
void Publisher::release(StreamConnection& c) {
   if (std::erase(held_, &c) == 0 || !c.isOpen()) return;
   c.demuxer()->publishedDirIs(roots_);
   c.demuxer()->syncHeldIs(false);
}

void Publisher::rootIs(Ptr<Entity> const& root) {
   if (!root) throwRangeException("null ValidPtr");
   roots_->entryIs(root->name(), root);
}

void Publisher::rootDel(Name const& name) { roots_->entryDel(name); }

bool Publisher::owesSubscribers() const {
   return std::any_of(subscribers_.begin(), subscribers_.end(),
                      [](Ptr<StreamConnection> const& c) { return c->owesPeer(); });
}

}  // namespace Zel
