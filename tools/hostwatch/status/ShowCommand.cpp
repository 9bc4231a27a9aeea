/*
 * Fetches one copy of a publisher's status tree and prints it. Nothing is looked up in `mounts`
 * until awaitFullCopy() has returned, and the tree is written only after a status has been found.
 * The loop and `mounts` are declared before the subscription that uses them, so they outlive it.
 */
#include "status/ShowCommand.h"

#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>

#include <memory>
#include <ostream>

#include "ToolError.h"
#include "status/MountedStatus.h"
#include "status/StatusOptions.h"
#include "Subscription.h"
#include "status/TreeJson.h"
#include "status/TreeText.h"

namespace HostwatchTool {

int runShow(std::vector<std::string> const& args, std::ostream& out, std::ostream& err) {
   ShowOptions const o = parseShowOptions(args);
   if (o.help) {
      out << showUsage;
      return exitSuccess;
   }
   Zel::ActivityLoop loop;
   Zel::Ptr<Zel::Dir> const mounts = Zel::Dir::dirIs("");
   PublisherEndpoint const publisher(o.publisher);
   std::unique_ptr<Subscription> const sub = subscribe(loop, publisher, mounts);
   awaitFullCopy(loop, *sub, publisher.text(), o.timeout);
   std::string const peer = "the publisher on " + publisher.text();
   Hostwatch::GeneralStatus const* copy = mountedStatus(*mounts, o.root);
   // A name that matches nothing gets its own message; without --root, null means there is no
   // status to show.
   if (!copy && !o.root.empty()) throw Failure(noSuchRoot(publisher.text(), o.root, *mounts));
   if (!copy) throw Failure(peer + " serves no hostwatch status");
   if (std::vector<std::string> const roots = mountedRoots(*mounts);
       o.root.empty() && roots.size() > 1) {
      std::string others;
      for (std::size_t i = 1; i < roots.size(); ++i) others += (i > 1 ? ", " : "") + roots[i];
      // The note goes to `err`, which keeps `out` parseable as JSON.
      err << "hostwatch show: showing " << roots[0] << "; the publisher also serves " << others
          << " (--root NAME shows another)\n";
   }
   out << (o.json ? renderTreeJson(*copy, {o.selection, o.compact})
                  : renderTreeText(*copy, {o.selection, o.zone}));
   return exitSuccess;
}

}  // namespace HostwatchTool
