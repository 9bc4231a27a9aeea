// `hostwatch set REF ATTRIBUTE [KEY] VALUE` and `hostwatch delete REF ATTRIBUTE KEY`: a change
// that the publisher allows, made on this side's copy through its generic interface and sent
// to the publisher as the copy's write-update.
#include <Zel/Entity.h>
#include <Zel/EntityStreamAdapter.h>
#include <Zel/Exception.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/StreamConnection.h>

#include <chrono>
#include <ostream>

#include "Endpoint.h"
#include "ToolError.h"
#include "generic/GenericCommands.h"
#include "generic/GenericValues.h"
#include "generic/PublisherCopy.h"

namespace HostwatchTool {

char const setSummary[] = "change an attribute or a member of the publisher's tree";
char const deleteSummary[] = "delete a member of a collection of the publisher's tree";

namespace {

using Op = Zel::GenericIf::AttributeOp;

// The options that set and delete share.
#define HOSTWATCH_WRITE_OPTIONS                                                              \
   "  -s, --socket PATH     the Unix socket of the publisher (the default as for show)\n"     \
   HOSTWATCH_CONNECT_OPTIONS                                                                \
   "  --timeout SECONDS     how long to wait for the copy and for the publisher's answer,\n" \
   "                        above 0 and at most 3600; default 10\n"                         \
   "  --library PATH        load PATH for the types instead of libHostwatch.so.0; repeatable\n" \
   "  -h, --help            print this help\n"

char const setUsage[] =
    "usage: hostwatch set [--socket PATH | --connect HOST:PORT TLS...] [--timeout SECONDS]\n"
    "                     [--library PATH]... REF ATTRIBUTE [KEY] VALUE\n"
    "\n"
    "Sets the attribute ATTRIBUTE of the entity REF (an entity reference: sw,\n"
    "sw/intfStatus/Ethernet3, sw/fdbStatus/2) of the publisher's tree to VALUE, or, for a\n"
    "collection, its member KEY, written in the text form that `hostwatch get` prints. The\n"
    "publisher must let this user write (`hostwatch publish --writers`); the change reaches\n"
    "every subscriber as the publisher's own would.\n"
    "\n"
    HOSTWATCH_WRITE_OPTIONS
    "\n"
    "Exit status: 0 when the publisher took the change; 1 when it refused it or did not\n"
    "answer; 2 for a bad command line, REF, ATTRIBUTE, KEY or VALUE (nothing is sent).\n";

char const deleteUsage[] =
    "usage: hostwatch delete [--socket PATH | --connect HOST:PORT TLS...]\n"
    "                        [--timeout SECONDS] [--library PATH]... REF ATTRIBUTE KEY\n"
    "\n"
    "Deletes the member KEY of the collection ATTRIBUTE of the entity REF of the publisher's\n"
    "tree (sw macEventLog 12, sw intfStatus Ethernet3). The publisher must let this user\n"
    "write (`hostwatch publish --writers`).\n"
    "\n"
    HOSTWATCH_WRITE_OPTIONS
    "\n"
    "Exit status: 0 when the publisher deleted the member; 1 when there is none, or it refused\n"
    "or did not answer; 2 for a bad command line, REF, ATTRIBUTE or KEY (nothing is sent).\n";

// Runs the loop until the publisher answers the round trip `token`; how many of this side's
// messages it had refused by then.
Zel::U64 roundTrip(PublisherCopy& copy, Zel::U64 token, double timeout) {
   using Clock = std::chrono::steady_clock;
   Zel::StreamConnection& c = copy.subscription().connection();
   // Taken from the steady clock, so setting the system time does not move the deadline. The cast
   // is needed because the option is a fractional number of seconds, for example 0.5, and the
   // clock counts in whole ticks.
   auto const deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(timeout));
   try {
      Zel::Expect expect(Zel::Exception::anyId);
      c.demuxer()->roundTripIs(token);
   } catch (Zel::Exception const& e) {
      throw Failure("cannot ask the publisher on " + copy.where() + ": " +
                    e.message().stdString());
   }
   for (;;) {
      auto const& answer = c.demuxer()->lastRoundTrip();
      // Looked at before the connection and the deadline, so an answer that came in on the last
      // round counts even if the peer has closed since or the time is just up. The token keeps the
      // answer to an earlier question from being taken for this one.
      if (answer && answer->token == token) return answer->refusedByPeer;
      if (!c.isOpen()) {
         throw Failure("the publisher on " + copy.where() +
                       " went away before it answered: " + c.closeReason().stdString());
      }
      if (Clock::now() >= deadline) {
         throw Failure("the publisher on " + copy.where() +
                       " did not answer in time; the change may or may not have been made");
      }
      copy.loop().runOnce(20);
   }
}

// The change itself, on the copy's generic interface, sent to the publisher.
struct Change {
   Zel::Ptr<Zel::GenericIf> gi;
   Op op;
   // The key is null for a scalar, and the value is null for a deletion.
   Zel::Ptr<Zel::GenericIf> key, value;
};

// Sends the change between two round trips and compares the publisher's count of refused messages
// before and after. The timeout applies to each round trip separately, so with 10 seconds the two
// can take about 20, on top of the wait for the copy.
int write(PublisherCopy& copy, Change const& change, double timeout) {
   auto* entity = dynamic_cast<Zel::Entity*>(change.gi->wrappedObject());
   Zel::StreamConnection& c = copy.subscription().connection();
   Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const sa =
       entity ? entity->zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(c.out())) : nullptr;
   // Covers both an object that is not an entity and an entity without a stream adapter for this
   // connection; in either case there is no way to send the change.
   if (!sa) throw Failure("the publisher on " + copy.where() + " does not stream that entity");
   // A baseline, because the count covers the connection so far and may not be zero. With 2 before
   // and 3 after, the change was refused; with 2 and 2 it was not.
   Zel::U64 const before = roundTrip(copy, 1, timeout);
   // The copy is the publisher's: it may change it here only to tell the publisher.
   sa->convertedToWritable(true);
   // An error raised here comes from applying the change to the local copy, so it is reported as a
   // fault in the command line and not as a refusal by the publisher.
   try {
      Zel::Expect expect(Zel::Exception::anyId);
      change.gi->attributeOp(change.op, change.key, change.value);
   } catch (Zel::Exception const& e) {
      throw UsageError(e.message().stdString());
   }
   // Asked after the change on the same connection, so its count can tell the fate of the change
   // only because the publisher deals with messages in order. A new token keeps the first answer
   // from matching.
   Zel::U64 const after = roundTrip(copy, 2, timeout);
   if (after > before) {
      // The reason is optional: when the publisher gave none, the message ends after "refused the
      // change".
      std::string why = c.demuxer()->lastPeerRefusal().stdString();
      throw Failure("the publisher on " + copy.where() + " refused the change" +
                    (why.empty() ? std::string() : ": " + why));
   }
   return exitSuccess;
}

}  // namespace

// Checks the attribute, the number of words, the key and the value against the type's descriptor,
// in that order, before write() sends anything.
int runSet(std::vector<std::string> const& args, std::ostream& out, std::ostream&) {
   GenericOptions const o = parseGenericOptions(
       args, {"set", false, false, true, 3, 4, "REF ATTRIBUTE [KEY] VALUE"});
   if (o.help) {
      out << setUsage;
      return exitSuccess;
   }
   loadTypeLibraries(o.libraries);
   PublisherCopy copy(o.connect);
   // The entity is taken as writable, unlike in get, because the change is made through this
   // interface. The attribute id 0 only fills the place: the real one needs the entity's type,
   // which is known once the entity is found.
   Change change{copy.entity(o.words[0], false), Op(0, Op::opWrite), nullptr, nullptr};
   Zel::ZelAttr const& a = stateAttribute(change.gi->type(), o.words[1]);
   change.op = Op(a.id(), Op::opWrite);
   // Checked before the number of words, so the user is pointed to the child's own reference
   // instead of being asked for a KEY that would not help.
   if (holdsEntities(a)) {
      throw UsageError(o.words[1] + " holds entities, which a subscriber cannot make; set their "
                       "attributes by their references (" +
                       valueText(*change.gi) + "/" + o.words[1] + "/KEY)");
   }
   // Four words go with a collection and three with a scalar. A collection given three words, or a
   // scalar given four, is refused here, which makes the word positions used below certain.
   if (a.isCollection() != (o.words.size() == 4)) {
      throw UsageError(a.isCollection() ? o.words[1] + " is a collection: give the KEY of a member"
                                        : o.words[1] + " is no collection: it takes no KEY");
   }
   // Read without knownOnly, because set may add a member under a key that the process has not met
   // before.
   if (a.isCollection()) change.key = userValue(a.keyType(), o.words[2], "KEY", a);
   // The last word is the value in both forms, the third for a scalar and the fourth for a
   // collection.
   change.value = userValue(a.type(), o.words.back(), "VALUE", a);
   return write(copy, change, o.connect.timeout);
}

// Unlike set, this accepts a collection that holds entities, and it looks for the member in the
// copy before it asks the publisher.
int runDelete(std::vector<std::string> const& args, std::ostream& out, std::ostream&) {
   GenericOptions const o =
       parseGenericOptions(args, {"delete", false, false, true, 3, 3, "REF ATTRIBUTE KEY"});
   if (o.help) {
      out << deleteUsage;
      return exitSuccess;
   }
   loadTypeLibraries(o.libraries);
   PublisherCopy copy(o.connect);
   Change change{copy.entity(o.words[0], false), Op(0, Op::opDelete), nullptr, nullptr};
   Zel::ZelAttr const& a = stateAttribute(change.gi->type(), o.words[1]);
   if (!a.isCollection()) {
      throw UsageError(o.words[1] + " is no collection: only members can be deleted");
   }
   change.op = Op(a.id(), Op::opDelete);
   // Read with knownOnly: a key that nothing in the process holds gives null, which already proves
   // that there is no such member.
   change.key = userValue(a.keyType(), o.words[2], "KEY", a, true);
   // A missing member is reported from the local copy and nothing is sent. The null test has to
   // come first, as the look-up needs a key.
   if (!change.key || !readMember(*change.gi, a, change.key)) {
      throw Failure(valueText(*change.gi) + " has no " + o.words[1] + " '" + o.words[2] + "'");
   }
   // The value stays null, as a deletion has only a key.
   return write(copy, change, o.connect.timeout);
}

}  // namespace HostwatchTool
