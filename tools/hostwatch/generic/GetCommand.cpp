// `hostwatch get [--json] REF [ATTRIBUTE [KEY]]`: a whole entity, one attribute, or one member.
#include <ostream>
#include <sstream>

#include "Endpoint.h"
#include "ToolError.h"
#include "generic/GenericCommands.h"
#include "generic/GenericValues.h"
#include "generic/PublisherCopy.h"

namespace HostwatchTool {

char const getSummary[] = "print an entity, an attribute or a member of the publisher's tree";

namespace {

char const usage[] =
    "usage: hostwatch get [--socket PATH | --connect HOST:PORT TLS...] [--json]\n"
    "                     [--timeout SECONDS] [--library PATH]... REF [ATTRIBUTE [KEY]]\n"
    "\n"
    "Takes one full copy of the publisher's tree and prints the entity REF (an entity\n"
    "reference: sw, sw/intfStatus/Ethernet3, sw/fdbStatus/2), its ATTRIBUTE, or the member\n"
    "KEY of that collection. An entity prints one line per attribute and member: the\n"
    "attribute's name, the member's key, and the value in its text form; a child status is\n"
    "written as its reference.\n"
    "\n"
    "  -s, --socket PATH     the Unix socket of the publisher (the default as for show)\n"
    HOSTWATCH_CONNECT_OPTIONS
    "  -j, --json            print JSON: an entity as an object, a collection as an array of\n"
    "                        {\"key\", \"value\"}, a value as itself\n"
    "  --timeout SECONDS     how long to wait for the full copy, above 0 and at most 3600;\n"
    "                        default 10\n"
    "  --library PATH        load PATH for the types instead of libHostwatch.so.0; repeatable\n"
    "  -h, --help            print this help\n"
    "\n"
    "Exit status: 0 when printed; 1 when there is no full copy or no such member; 2 for a bad\n"
    "command line, REF, ATTRIBUTE or KEY.\n";

// The bounds 1 and 3 are what runGet counts on: it reads the first word without a check and takes
// two words as the case left over after one and three.
GenericCommandShape const shape{"get", true, false, true, 1, 3, "REF [ATTRIBUTE [KEY]]"};

// Picks what jsonText keeps on one line: an object with a "key", which is how membersJson writes a
// member. The entity object and the arrays around the members are still spread out, so a long
// collection reads as one member per line.
bool arraysOnOneLine(std::string_view, Json const& c) { return c.is_object() && c.contains("key"); }

// An empty collection gives an empty array rather than null, because the result starts as an
// array.
Json membersJson(std::vector<Member> const& members) {
   Json a = Json::array();
   for (Member const& m : members) {
      a.push_back(Json{{"key", valueJson(*m.key)}, {"value", valueJson(*m.value)}});
   }
   return a;
}

// The prefix is the attribute's name and a space when a whole entity is printed, and empty when
// the user asked for just this collection. An empty collection prints no line at all.
void printMembers(std::ostream& text, std::string const& prefix,
                  std::vector<Member> const& members) {
   for (Member const& m : members) {
      text << prefix << valueText(*m.key) << ' ' << valueText(*m.value) << '\n';
   }
}

}  // namespace

// The number of words picks the case: one for the whole entity, two for an attribute, three for a
// member. Each case fills both the text and the JSON form, and the last step writes the one asked
// for.
int runGet(std::vector<std::string> const& args, std::ostream& out, std::ostream&) {
   GenericOptions const o = parseGenericOptions(args, shape);
   if (o.help) {
      out << usage;
      return exitSuccess;
   }
   loadTypeLibraries(o.libraries);
   PublisherCopy copy(o.connect);
   // Declared after the copy, so the generic interface is released before the tree it looks into
   // is torn down.
   Zel::Ptr<Zel::GenericIf> const gi = copy.entity(o.words[0], true);
   std::ostringstream text;
   Json doc;
   if (o.words.size() == 1) {
      doc = Json::object();
      for (Zel::ZelAttr const* a : stateAttributes(gi->type())) {
         std::string const name = a->name().stdString();
         if (a->isCollection()) {
            std::vector<Member> const members = readMembers(*gi, *a);
            doc[name] = membersJson(members);
            printMembers(text, name + ' ', members);
         } else {
            Zel::Ptr<Zel::GenericIf> const v = readScalar(*gi, *a);
            doc[name] = valueJson(*v);
            text << name << ' ' << valueText(*v) << '\n';
         }
      }
   } else {
      Zel::ZelAttr const& a = stateAttribute(gi->type(), o.words[1]);
      if (o.words.size() == 3) {
         // Checked before the key is read, since the key type used on the next line has a meaning
         // only for a collection.
         if (!a.isCollection()) throw UsageError(o.words[1] + " is no collection: it takes no KEY");
         // Read with knownOnly, so a mistyped key takes no room in the process's tables. Text that
         // does not read as the key type is a UsageError, while a well-formed key that nothing
         // holds comes back null.
         Zel::Ptr<Zel::GenericIf> const key = userValue(a.keyType(), o.words[2], "KEY", a, true);
         // A null key and a key without a member end in the same Failure: if nothing in the
         // process holds the key, no member of the copy can have it.
         Zel::Ptr<Zel::GenericIf> const v = key ? readMember(*gi, a, key) : nullptr;
         if (!v) {
            throw Failure(valueText(*gi) + " has no " + o.words[1] + " '" + o.words[2] + "'");
         }
         doc = valueJson(*v);
         text << valueText(*v) << '\n';
      } else if (a.isCollection()) {
         std::vector<Member> const members = readMembers(*gi, a);
         doc = membersJson(members);
         printMembers(text, "", members);
      } else {
         Zel::Ptr<Zel::GenericIf> const v = readScalar(*gi, a);
         doc = valueJson(*v);
         text << valueText(*v) << '\n';
      }
   }
   // The only write of a result. Since every read comes before it, a read that throws leaves the
   // output empty rather than cut short.
   out << (o.json ? jsonText(doc, arraysOnOneLine) : text.str());
   return exitSuccess;
}

}  // namespace HostwatchTool
