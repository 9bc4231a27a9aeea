// What loading the library tells the runtime, seen from a program that links the runtime only
// and loads the library itself. A library loads once per process, so each scenario runs in a
// child process of its own, which reports by its exit code and explains a failure on stderr.
#include <Zel/Entity.h>
#include <Zel/IntrospectionDescriber.h>
#include <Zel/IntrospectionReactor.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelAttrTable.h>
#include <Zel/ZelType.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "introspection/DocumentedTypes.h"

namespace hwtest {
namespace {

using Zel::IntrospectionReactor;
using Zel::Ptr;
using Zel::ZelAttr;
using Zel::ZelType;

// Failures of a scenario, written to stderr when the child exits so the parent shows them.
class Findings {
public:
   // Failures are collected rather than ending the scenario, so one run of the child reports all
   // of them.
   void check(bool ok, std::string const& what) {
      if (!ok) failures_.push_back(what);
   }
   // Both types need to be comparable with == and printable to a stream.
   template <class A, class B>
   void equal(A const& actual, B const& expected, std::string const& what) {
      if (!(actual == expected)) {
         std::ostringstream os;
         os << what << ": got " << actual << ", expected " << expected;
         failures_.push_back(os.str());
      }
   }
   // Reports only the first difference, because one missing call shifts all later ones and would
   // make each of them look wrong.
   void sequence(std::vector<std::string> const& actual, std::vector<std::string> const& expected,
                 std::string const& what) {
      std::size_t i = 0;
      while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
      // Both lists must end together. If 3 calls match the first 3 of 4 expected, the index stops
      // at 3 and the report shows <end> against the fourth.
      if (i == actual.size() && i == expected.size()) return;
      std::ostringstream os;
      os << what << ": first difference at call " << i << " of " << actual.size() << " (expected "
         << expected.size() << ")\n  got:      " << (i < actual.size() ? actual[i] : "<end>")
         << "\n  expected: " << (i < expected.size() ? expected[i] : "<end>");
      failures_.push_back(os.str());
   }
   // The exit code is the verdict that the parent reads: 0 without failures, 1 with any. Because
   // it does not return, callers can use it to stop before touching a pointer they found to be
   // null.
   [[noreturn]] void exit() const {
      for (auto const& f : failures_) std::cerr << f << "\n";
      std::cerr.flush();
      std::exit(failures_.empty() ? 0 : 1);
   }

private:
   std::vector<std::string> failures_;
};

// Returns a usable handle or ends the child. RTLD_NOW resolves the library's function references
// during the load, so a missing one is reported here and not at some later call. The library's
// static initializers have run by the time dlopen returns.
void* loadLibrary(Findings& findings) {
   void* handle = dlopen(HOSTWATCH_LIBRARY, RTLD_NOW);
   if (!handle) {
      findings.check(false, std::string("dlopen: ") + dlerror());
      findings.exit();
   }
   return handle;
}

// F is a function type, and the cast relies on it alone: dlsym knows nothing of the signature. The
// type must therefore match the library's function exactly.
template <class F>
F* symbol(void* handle, char const* name, Findings& findings) {
   void* s = dlsym(handle, name);
   if (!s) {
      findings.check(false, std::string("dlsym ") + name + ": " + dlerror());
      findings.exit();
   }
   return reinterpret_cast<F*>(s);
}

// Hostwatch::describeNamespace() and Hostwatch::attributeHandle(Zel::Name const&,
// Zel::Name const&), looked up by their linkage names since this program does not link the
// library.
using DescribeFn = void();
using HandleFn = ZelAttr*(Zel::Name const&, Zel::Name const&);
// Linkage names include the parameter types, so changing a signature in the library makes dlsym
// fail until these strings are changed too. The return type is not part of them and must be kept
// right by hand in the aliases above.
char const describeSymbol[] = "_ZN9Hostwatch17describeNamespaceEv";
char const handleSymbol[] = "_ZN9Hostwatch15attributeHandleERKN3Zel4NameES3_";

// Keeps every call in the order it came, holding the announced objects themselves. They are needed
// twice after the load: once to be turned into text and once to be compared by identity with the
// entries of the types' queues.
class Recorder : public IntrospectionReactor::Handler {
public:
   // The kind tells which of the other fields are filled; the rest stay empty or null.
   struct Call {
      std::string kind;
      std::string nameSpace;
      Ptr<ZelType const> type, base;
      Ptr<ZelAttr const> attr;
   };
   std::vector<Call> calls;

   // The name is copied into a std::string, so the record does not depend on how long the caller's
   // characters live.
   void onNameSpace(char const* name) override { calls.push_back({"namespace", name, {}, {}, {}}); }
   void onType(Ptr<ZelType const> const& type, Ptr<ZelType const> const& base) override {
      calls.push_back({"type", "", type, base, {}});
   }
   void onAttrDef(Ptr<ZelAttr const> const& a) override { calls.push_back({"def", "", {}, {}, a}); }
   void onAttr(Ptr<ZelAttr const> const& a) override { calls.push_back({"attr", "", {}, {}, a}); }
   void onAttrContextExit() override { calls.push_back({"attr-context-exit", "", {}, {}, {}}); }
   void onScopeExit() override { calls.push_back({"scope-exit", "", {}, {}, {}}); }
};

// A dash stands for a missing type, such as the base of a type without one or the key type of a
// plain attribute.
std::string typeName(ZelType const* t) { return t ? t->fullName().stdString() : "-"; }

std::string hex(Zel::U32 v) {
   char buf[16];
   std::snprintf(buf, sizeof buf, "0x%08x", v);
   return buf;
}

// An attribute as one line. The library's types are rendered by their registered names, so the
// calls are rendered after the load, once every type is registered.
struct AttrText {
   std::string name;
   Zel::AttributeId id;
   std::string type, keyType;
   Zel::U32 flags0, flags1, introspection;

   // Calls and documented rows both pass through this function, so a difference in text is a
   // difference in content. The owner is passed in because an attribute taken over from a base is
   // expected under the name of the type that takes it.
   std::string line(std::string const& kind, std::string const& owner) const {
      return kind + " " + owner + "." + name + " id " + std::to_string(id) + " type " + type +
             " key " + keyType + " flags " + hex(flags0) + "/" + hex(flags1) + " introspection " +
             hex(introspection);
   }
};

AttrText textOf(ZelAttr const& a) {
   return {a.name().stdString(),
           a.id(),
           typeName(a.type()),
           typeName(a.keyType()),
           a.flags().word(0),
           a.flags().word(1),
           a.introspectionFlags().value()};
}

// Looks the type up in the runtime's registry. One that is not registered becomes a marked text,
// so the mismatch shows up in the comparison instead of as a null pointer.
std::string registeredTypeName(Ty t) {
   if (t == Ty::none) return "-";
   ZelType const* d = ZelType::typeNode(Zel::Name(registeredName(t)));
   return d ? typeName(d) : std::string("<unregistered ") + registeredName(t) + ">";
}

// The documented side of the overload above; both must fill the fields in the same order.
AttrText textOf(AttrRow const& r) {
   return {
       r.name,   r.id,           registeredTypeName(r.type), registeredTypeName(r.key), r.flags0,
       r.flags1, r.introspection};
}

std::vector<std::string> rendered(std::vector<Recorder::Call> const& calls) {
   std::vector<std::string> out;
   for (auto const& c : calls) {
      if (c.kind == "namespace") {
         out.push_back("namespace " + c.nameSpace);
      } else if (c.kind == "type") {
         out.push_back("type " + typeName(c.type.ptr()) + " base " + typeName(c.base.ptr()));
      } else if (c.attr) {
         // The owner is asked of the attribute itself. An attribute still owned by the base would
         // print the base's name and differ from the documented line.
         out.push_back(textOf(*c.attr).line(c.kind, typeName(c.attr->owner())));
      } else {
         // The two exit calls carry no data. An attribute call with a null pointer also ends up
         // here and then fails to match, as its line is only the kind.
         out.push_back(c.kind);
      }
   }
   return out;
}

// The documented description: the namespace, then each type's scope with the pairs of the
// attributes it takes over (Zel::Entity's queue for GeneralStatus, GeneralStatus's whole queue
// for the others), its own definitions in table order and, for Status, the two collections the
// library builds itself.
std::vector<std::string> documentedCalls() {
   std::vector<AttrText> entityQueue, generalStatusQueue;
   // Entity's attributes are read from the running runtime, so the expected calls follow its real
   // queue instead of a copied list.
   for (auto const& a : Zel::Entity::_fwkType()->attributeQ()) entityQueue.push_back(textOf(*a));
   // GeneralStatus passes on what it took over first and then its own rows, so its queue is
   // Entity's followed by the documented rows.
   generalStatusQueue = entityQueue;
   for (auto const& r : documentedType("GeneralStatus").own)
      generalStatusQueue.push_back(textOf(r));

   std::vector<std::string> out = {"namespace Hostwatch"};
   for (auto const& t : documentedTypes()) {
      out.push_back(std::string("type ") + t.fullName + " base " +
                    (t.baseFullName ? t.baseFullName : "-"));
      if (t.baseFullName) {
         auto const& takenOver = t.baseIsRuntimeEntity() ? entityQueue : generalStatusQueue;
         for (auto const& a : takenOver) {
            // Rendered under the taking type's name: the same attribute text appears again for
            // each type that takes it over.
            out.push_back(a.line("attr", t.fullName));
            out.push_back("attr-context-exit");
         }
      }
      for (auto const& r : t.own) {
         // An attribute the library builds itself is announced like one taken over, with a context
         // to close. A definition is a single call.
         if (r.builtByLibrary()) {
            out.push_back(textOf(r).line("attr", t.fullName));
            out.push_back("attr-context-exit");
         } else {
            out.push_back(textOf(r).line("def", t.fullName));
         }
      }
      out.push_back("scope-exit");
   }
   // The scope exit inside the loop closes a type; this one closes the namespace.
   out.push_back("scope-exit");
   return out;
}

// The attribute objects announced as taken over or built by the library must be the ones the
// type keeps, so that what a client was told is what the type answers.
void announcedAttributesAreTheTypesOwn(std::vector<Recorder::Call> const& calls,
                                       Findings& findings) {
   // Walks the calls with the type whose scope is open and the number of attributes announced in
   // it so far. That number must be the attribute's place in the type's queue.
   ZelType const* scope = nullptr;
   std::size_t position = 0;
   for (auto const& c : calls) {
      if (c.kind == "type") {
         scope = c.type.ptr();
         position = 0;
      } else if (c.attr && scope) {
         // Definitions count as well as attributes taken over, since both fill the queue in the
         // order they are announced. Objects are compared by address, so an equal copy does not
         // pass.
         auto const& q = scope->attributeQ();
         findings.check(position < q.size() && q[position].ptr() == c.attr.ptr(),
                        "announced " + c.attr->name().stdString() + " is not entry " +
                            std::to_string(position) + " of " + typeName(scope) +
                            "'s attribute queue");
         ++position;
      }
   }
}

void describedWhileLoading() {
   Findings findings;
   Ptr<Recorder> recorder(new Recorder);
   // Must come before the load, because the library describes itself while it is being loaded and
   // nothing would be recorded otherwise.
   IntrospectionReactor::global()->handlerIs(recorder);
   loadLibrary(findings);

   findings.sequence(rendered(recorder->calls), documentedCalls(), "calls to the handler");
   announcedAttributesAreTheTypesOwn(recorder->calls, findings);
   auto reactor = IntrospectionReactor::global();
   // Every namespace and type scope opened during the load must be closed again, or whatever is
   // described next would land inside it.
   findings.equal(reactor->scopeDepth(), 0u, "open scopes after the load");
   findings.check(!reactor->hasAttrContext(), "an attribute context is left open");
   findings.exit();
}

// The load happens in the child, so this process stays without the library and the other test can
// start from a first load.
TEST(LoadWithActiveReactor, AnnouncesExactlyTheDocumentedDescription) {
   EXPECT_EXIT(describedWhileLoading(), ::testing::ExitedWithCode(0), "");
}

struct HandlePair {
   char const* type;
   char const* name;
};

// A sample of the documented handles, one or more per type.
HandlePair const sampleHandles[] = {
    {"Hostwatch::GeneralStatus", "isNondestructing"},
    {"Hostwatch::GeneralStatus", "version"},
    {"Hostwatch::IntfStatus", "intfId"},
    {"Hostwatch::FdbStatus", "fwkKey"},
    {"Hostwatch::Status", "fdbStatus"},
    {"Hostwatch::Status", "zelNboAttrLogSaForMsgChannel"},
};

// One size per documented type, in table order. An unregistered type counts as 0, so it cannot be
// told from an empty one here; the scenario checks registration beforehand.
std::vector<std::size_t> queueSizes() {
   std::vector<std::size_t> sizes;
   for (auto const& t : documentedTypes()) {
      ZelType const* d = ZelType::typeNode(Zel::Name(t.fullName));
      sizes.push_back(d ? d->attributeQ().size() : 0);
   }
   return sizes;
}

// Follows the library through four states: loaded while the reactor is inactive, asked to describe
// itself while still inactive, asked again once active, and asked once more when all is described.
void describedLater() {
   Findings findings;
   auto reactor = IntrospectionReactor::global();
   // A null handler makes the reactor inactive. It has to be set before the load, or the types
   // would be described at once.
   reactor->handlerIs(nullptr);
   void* library = loadLibrary(findings);
   auto* describe = symbol<DescribeFn>(library, describeSymbol, findings);
   auto* handle = symbol<HandleFn>(library, handleSymbol, findings);

   std::vector<ZelType const*> types;
   for (auto const& t : documentedTypes()) {
      ZelType const* d = ZelType::typeNode(Zel::Name(t.fullName));
      findings.check(d != nullptr, std::string(t.fullName) + " is not registered");
      // The code below uses these pointers without further checks, so the scenario ends at the
      // first missing type.
      if (!d) findings.exit();
      types.push_back(d);
      findings.equal(d->attributeQ().size(), 0u, std::string(t.fullName) + " queue at load");
      findings.equal(d->attrTable()->size(), 0u, std::string(t.fullName) + " table at load");
   }
   // Relies on the order and number of the documented types: MacEvent, GeneralStatus, IntfStatus,
   // FdbStatus, Status. A change in that table must be followed here and in the sizes below.
   ZelType const *macEvent = types[0], *gs = types[1], *intf = types[2], *fdb = types[3],
                 *status = types[4];
   findings.check(macEvent->base() == nullptr, "MacEvent has a base");
   findings.check(gs->base() == Zel::Entity::_fwkType(), "GeneralStatus's base is not Entity");
   for (auto const* d : {intf, fdb, status}) {
      findings.check(d->base() == gs, typeName(d) + "'s base is not GeneralStatus");
   }
   // Without a description each _fwkType() of the load creates its own descriptor, in the
   // order of registration.
   std::vector<ZelType const*> derived;
   for (auto const& d : gs->derivedTypeQ()) derived.push_back(d.ptr());
   // Compares order as well as membership, so a change in the order of registration fails too.
   findings.check(derived == std::vector<ZelType const*>{intf, fdb, status},
                  "GeneralStatus's derived types are not IntfStatus, FdbStatus, Status");
   findings.check(status->attrTable()->attr(Zel::Name("fdbStatus")) == nullptr,
                  "Status defines fdbStatus without a description");
   for (auto const& h : sampleHandles) {
      // The handle lookup is safe to call before a description and answers null, which the same
      // loop below uses to see the change.
      findings.check(handle(Zel::Name(h.type), Zel::Name(h.name)) == nullptr,
                     std::string("handle ") + h.type + "." + h.name + " is set at load");
   }

   // Still inactive: nothing happens, and nothing is remembered.
   describe();
   findings.check(queueSizes() == std::vector<std::size_t>(5, 0),
                  "a description ran while the reactor was inactive");

   // Setting a handler makes the reactor active but describes nothing by itself; the call after it
   // does that.
   reactor->handlerIs(IntrospectionReactor::defaultHandler());
   describe();
   std::size_t const entity = Zel::Entity::_fwkType()->attributeQ().size();
   // In the order of the types above. MacEvent has no base and holds its 7 attributes alone.
   // GeneralStatus adds 25 to Entity's, and each of the last three takes all of those over and
   // adds 3 of its own, giving 28.
   std::vector<std::size_t> const documentedSizes = {7, entity + 25, entity + 28, entity + 28,
                                                     entity + 28};
   auto const described = queueSizes();
   findings.check(described == documentedSizes, "queue sizes after the late description");
   // This lookup gave null before the description, so the type's table has been filled along with
   // its queue.
   auto fdbStatus = status->attrTable()->attr(Zel::Name("fdbStatus"));
   findings.check(fdbStatus && fdbStatus->id() == 387, "Status's fdbStatus after the description");
   // Held in a local variable so that it outlives the namespace pointer taken from it.
   auto const description = IntrospectionReactor::defaultHandler()->description();
   auto const* ns = description.nameSpace(Zel::String8("Hostwatch"));
   findings.check(ns && ns->types.size() == 5, "the default handler did not hear the namespace");
   // The stream adapters' handles follow the late description.
   for (auto const& h : sampleHandles) {
      findings.check(handle(Zel::Name(h.type), Zel::Name(h.name)) != nullptr,
                     std::string("handle ") + h.type + "." + h.name + " is not set after it");
   }

   // A new recorder starts empty, so any call it holds afterwards was made by the second
   // description. The types keep their first description even though the handler has changed.
   Ptr<Recorder> recorder(new Recorder);
   reactor->handlerIs(recorder);
   describe();
   findings.equal(recorder->calls.size(), 0u, "calls made by a second description");
   // The queues are compared as well, since attributes could be added twice without the handler
   // being told.
   findings.check(queueSizes() == described, "a second description changed a queue");
   reactor->handlerIs(IntrospectionReactor::defaultHandler());
   findings.exit();
}

// Needs a child of its own, because the library must be loaded with the reactor inactive and the
// other scenario loads it with a handler set.
TEST(LoadWithInactiveReactor, RegistersTheTypesAndDescribesThemOnceTheReactorIsActive) {
   EXPECT_EXIT(describedLater(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hwtest
