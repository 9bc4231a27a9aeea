// Following entities of a live copy through their generic interfaces, and writing one line per
// change: the time, the entity's reference, the attribute, the member's key where there is one,
// and the new value or "deleted".
//
// Each entity watched has a generic interface with a client, and the last state this watch
// wrote of it; a report of a change is held against that state, so that a line is written only
// for what really changed, whatever the runtime reports (a resync that sends an unchanged tree
// again writes nothing). A child that joins a collection is watched from then on, and its whole
// state written; one that leaves is let go. With coalescing, the generic interfaces report once
// per round, and a burst of changes of one collection becomes one line that lists them.
//
// The rule: driven from the loop of the copy it watches, on that loop's thread.
#pragma once

#include <Zel/GenericIf.h>
#include <Zel/ZelAttr.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "JsonText.h"
#include "TimeText.h"

namespace HostwatchTool {

struct WatchStyle {
   bool json = false;
   bool coalesce = false;
   TimeZone zone = TimeZone::local;
};

class TreeWatch {
public:
   TreeWatch(std::ostream& out, WatchStyle style);
   ~TreeWatch();
   TreeWatch(TreeWatch const&) = delete;
   TreeWatch& operator=(TreeWatch const&) = delete;

   // Watches the entity of `gi` and everything below it; writes its state first unless
   // `quietly`. Watching it again does nothing.
   void entityIs(Zel::Ptr<Zel::GenericIf> const& gi, bool quietly);
   bool watches(Zel::PtrInterface const* entity) const;
   // Lets the entity (and what is below it) go, writing nothing.
   void entityDel(Zel::PtrInterface const* entity);
   // Writes a line about the publisher: "lost" with why, or "in sync".
   void publisherIs(std::string const& what, std::string const& why = {});

private:
   class Watched;
   friend class Watched;
   struct Line;

   void write(Line const& line);
   void flush();

   std::ostream& out_;
   WatchStyle style_;
   std::map<Zel::PtrInterface const*, Zel::Ptr<Watched>> watched_;
};

}  // namespace HostwatchTool
