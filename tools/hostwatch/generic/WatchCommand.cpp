// `hostwatch watch [--json] [--coalesce] [--changes-only] [REF...]`: the current state, then one
// line per change as it arrives, following the publisher across reconnects.
#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/ZelType.h>

#include <ostream>

#include "LiveCopy.h"
#include "SignalStop.h"
#include "Endpoint.h"
#include "ToolError.h"
#include "generic/GenericCommands.h"
#include "generic/PublisherCopy.h"
#include "generic/TreeWatch.h"

namespace HostwatchTool {

char const watchSummary[] = "print the publisher's tree, then every change as it comes";

namespace {

char const usage[] =
    "usage: hostwatch watch [--socket PATH | --connect HOST:PORT TLS...] [--json]\n"
    "                       [--coalesce] [--changes-only] [--utc] [--library PATH]...\n"
    "                       [REF...]\n"
    "\n"
    "Follows the publisher's tree, or the entities REF and what is below them (entity\n"
    "references: sw, sw/intfStatus/Ethernet3, sw/fdbStatus/2). First it prints the current\n"
    "state, one line per attribute and member, then one line per change as it arrives: a local\n"
    "timestamp, the entity's reference, the attribute's name, the member's key where there is\n"
    "one, and the new value, or \"deleted\". It waits for a publisher that is not there yet,\n"
    "and when the publisher goes away it says so and connects again by itself (after 0.1 s,\n"
    "doubling up to 2 s); once the copy is whole again it says so and prints only what changed\n"
    "meanwhile. Ctrl-C or SIGTERM ends it.\n"
    "\n"
    "  -s, --socket PATH     the Unix socket of the publisher (the default as for show)\n"
    HOSTWATCH_CONNECT_OPTIONS
    "  -j, --json            one JSON object per line: time, ref, attribute, key, and value or\n"
    "                        \"deleted\": true; the publisher's coming and going as\n"
    "                        {\"time\", \"publisher\", \"reason\"}\n"
    "  --coalesce            report a burst of changes of one collection (those that arrive\n"
    "                        together) as one line that lists them (in JSON, as \"changes\"),\n"
    "                        and a scalar that changed several times by its latest value\n"
    "  --changes-only        leave out the current state; print changes only\n"
    "  --utc                 timestamps in UTC rather than local time\n"
    "  --library PATH        load PATH for the types instead of libHostwatch.so.0; repeatable\n"
    "  -h, --help            print this help\n"
    "\n"
    "Exit status: 0 when stopped; 1 when the peer is not a hostwatch publisher; 2 for a bad\n"
    "command line or a REF that names nothing.\n";

// No REF is a valid call, meaning every root the publisher serves, and there is no upper limit on
// how many may be given.
GenericCommandShape const shape{"watch", true, true, false, 0, SIZE_MAX, "REF..."};

}  // namespace

// One loop drives everything: each pass polls the connection, compares its sync state with that of
// the pass before, follows what is new, and then runs the activity loop. Changes are written from
// the clients' reports, not from this function.
int runWatch(std::vector<std::string> const& args, std::ostream& out, std::ostream&) {
   GenericOptions const o = parseGenericOptions(args, shape);
   if (o.help) {
      out << usage;
      return exitSuccess;
   }
   loadTypeLibraries(o.libraries);
   SignalStop const stop;
   Zel::ActivityLoop loop;
   LiveCopy live(loop, PublisherEndpoint(o.connect.publisher));
   // Declared after the loop and the live copy, so it is destroyed first and takes its clients off
   // the entities while the copy still exists.
   TreeWatch watch(out, {o.json, o.coalesce, o.zone});
   bool started = false, wasInSync = false;
   auto mounts = const_cast<Zel::Dir*>(&live.mounts());
   while (!stop.requested() && !live.fatal()) {
      live.poll();
      bool const inSync = live.inSync();
      // The first sync only starts the watch and prints no "in sync" line. References are resolved
      // at this point because the tree is not whole before it; one that names nothing ends the
      // command with a UsageError.
      if (inSync && !started) {
         started = true;
         if (!o.words.empty()) {
            for (std::string const& ref : o.words) {
               watch.entityIs(entityOf(*mounts, ref, true), o.changesOnly);
            }
         }
      } else if (inSync && !wasInSync) {
         // Reached only after an earlier sync was lost. The entities are still followed with their
         // recorded texts, so the state is not printed again.
         watch.publisherIs("in sync");
      } else if (!inSync && wasInSync) {
         // Needs an earlier sync, so the time spent waiting for a publisher that is not there yet
         // prints nothing.
         watch.publisherIs("lost", live.lastError());
      }
      // Repeated on every pass in sync, since a root can appear at any time; those already
      // followed are skipped.
      if (inSync && o.words.empty()) {
         // Every root the publisher serves, those that come later included.
         for (Zel::Name const& name : mounts->entryNames()) {
            Zel::Entity* root = mounts->entry(name)->entity();
            if (root && !watch.watches(root)) {
               // With changes-only, the roots found on the first pass in sync are taken quietly,
               // while one that turns up later during the same sync is written in full.
               watch.entityIs(Zel::ZelType::genericIf(root, true), o.changesOnly && !wasInSync);
            }
         }
      }
      // Updated only after the root scan, which still needs the previous pass's value.
      wasInSync = inSync;
      loop.runOnce(50);
   }
   // The loop ends on a signal or on a fatal error. If both have happened the error wins, and the
   // command does not report success.
   if (live.fatal()) throw Failure(*live.fatal());
   return exitSuccess;
}

}  // namespace HostwatchTool
