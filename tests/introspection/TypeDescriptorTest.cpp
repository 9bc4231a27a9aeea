// The five type descriptors as the loaded library leaves them: names, bases, registration, kind,
// size and constructor arguments; their life; the derived-type queues; what the default
// introspection handler was told; and that the description is never given twice.
#include <Hostwatch/Introspection.h>
#include <Zel/Entity.h>
#include <Zel/IntrospectionDescriber.h>
#include <Zel/IntrospectionReactor.h>
#include <Zel/TraceHandle.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelType.h>
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "introspection/LibraryTypes.h"

namespace hwtest {
namespace {

// typeid gives a mangled name, which is converted so that it can be compared with a readable class
// name. If the conversion fails, the mangled name is returned, since the buffer is then null and
// cannot be read.
std::string demangled(std::type_info const& ti) {
   int status = 0;
   // __cxa_demangle returns a buffer from malloc, so it has to be released with free and not with
   // delete.
   std::unique_ptr<char, void (*)(void*)> name(
       abi::__cxa_demangle(ti.name(), nullptr, nullptr, &status), std::free);
   return status == 0 ? std::string(name.get()) : std::string(ti.name());
}

// Plain strings compare directly with the documented table and print readably when a check fails.
std::vector<std::string> names(std::vector<Zel::Name> const& v) {
   std::vector<std::string> out;
   for (auto const& n : v) out.push_back(n.stdString());
   return out;
}

// The tests of this fixture run once for each entry of libraryTypes().
class TypeFacts : public ::testing::TestWithParam<LibraryType> {
protected:
   Zel::ZelType* type() const { return GetParam().fwkType(); }
   TypeRow const& row() const { return *GetParam().row; }
};

TEST_P(TypeFacts, NameBaseAndRegistrationAreTheDocumentedOnes) {
   Zel::ZelType* t = type();
   // Stops on null, since all the checks that follow go through t.
   ASSERT_NE(t, nullptr);
   EXPECT_EQ(t->name(), Zel::Name(row().shortName));
   EXPECT_EQ(t->fullName(), Zel::Name(row().fullName));
   // The registry must give back this very object for the full name, not an equal one.
   EXPECT_EQ(Zel::ZelType::typeNode(Zel::Name(row().fullName)), t);
   EXPECT_EQ(t->scope(), nullptr);
   if (row().baseFullName) {
      EXPECT_EQ(t->base(), Zel::ZelType::typeNode(Zel::Name(row().baseFullName)));
      // Needed beside the equality: if the base were missing from both the registry and the
      // descriptor, two nulls would compare equal.
      EXPECT_NE(t->base(), nullptr);
   } else {
      EXPECT_EQ(t->base(), nullptr);
   }
   // typeid looks at the object and not at the pointer's type, so this names the derived
   // descriptor class, such as Hostwatch::Status::_Type.
   EXPECT_EQ(demangled(typeid(*t)), GetParam().descriptorClass);
}

TEST_P(TypeFacts, KindSizeAndConstructorArgumentsAreTheDocumentedOnes) {
   Zel::ZelType* t = type();
   // The expected size is the sizeof seen by this program's compiler, so a library built with
   // another layout would differ here.
   EXPECT_EQ(t->size(), GetParam().size);
   EXPECT_EQ(t->isValue(), row().isValue);
   EXPECT_EQ(t->isEntity(), !row().isValue);
   EXPECT_TRUE(t->hasGenericIfSupport());
   // The descriptor starts with empty flags, so the three kind flags are all it may carry.
   Zel::ZelType::ZelTypeFlags const expected =
       row().isValue ? Zel::ZelType::ZelTypeFlags(1u << 0, 1u << 29)
                     : Zel::ZelType::ZelTypeFlags(0, (1u << 27) | (1u << 29));
   // A value type expects 0x1 and 0x20000000, an entity 0 and 0x28000000. Comparing the whole set
   // also catches a flag too many, and a failure prints both words in hexadecimal.
   EXPECT_EQ(t->typeFlags(), expected)
       << std::hex << t->typeFlags().word(0) << " / " << t->typeFlags().word(1);

   // The descriptor keeps the names and the types of the arguments in two queues, so the
   // documented pairs are split the same way, both in argument order.
   std::vector<std::string> argNames, argTypes;
   for (auto const& a : row().ctorArgs) {
      argNames.push_back(a.name);
      argTypes.push_back(a.typeName);
   }
   EXPECT_EQ(names(t->constructorArgNameQ()), argNames);
   EXPECT_EQ(names(t->constructorArgTypeQ()), argTypes);
}

TEST_P(TypeFacts, DescriptorIsTheSameObjectEveryTimeAndOutlivesItsReferences) {
   Zel::ZelType* first = type();
   EXPECT_EQ(type(), first);
   EXPECT_TRUE(first->isNondestructing());
   {
      // Two references are taken and both dropped at the closing brace. The flag checked above is
      // what keeps the descriptor from being destroyed with its last reference.
      Zel::Ptr<Zel::ZelType> a(first);
      Zel::Ptr<Zel::ZelType> b(first);
   }
   // Use after a destruction would be caught here under the sanitizers.
   EXPECT_EQ(type(), first);
   EXPECT_EQ(first->name(), Zel::Name(row().shortName));
   EXPECT_TRUE(first->isNondestructing());
}

// The lambda names each instance after its type, so a failure reads MacEvent or Status and not a
// number.
INSTANTIATE_TEST_SUITE_P(EveryType, TypeFacts, ::testing::ValuesIn(libraryTypes()),
                         [](auto const& info) { return typeParamName(info.param); });

// Compares addresses, which is enough because a type has a single descriptor object.
bool contains(std::vector<Zel::Ptr<Zel::ZelType>> const& q, Zel::ZelType const* t) {
   return std::any_of(q.begin(), q.end(), [&](auto const& x) { return x.ptr() == t; });
}

TEST(DerivedTypeQueues, EntityTypesAreQueuedOnTheirBaseAndTheValueTypeNowhere) {
   using namespace Hostwatch;
   auto* gs = GeneralStatus::_fwkType();
   // Only membership is checked, because other entity types of the program may be queued on Entity
   // as well.
   EXPECT_TRUE(contains(Zel::Entity::_fwkType()->derivedTypeQ(), gs));

   // The description creates the descriptors in the order FdbStatus, GeneralStatus, IntfStatus,
   // MacEvent, Status; a base is always created (and so queued on) before its derived types.
   std::vector<Zel::ZelType const*> derived;
   for (auto const& d : gs->derivedTypeQ()) derived.push_back(d.ptr());
   // Here the whole queue is compared, so a type that is missing, queued twice or out of order
   // fails.
   EXPECT_EQ(derived, (std::vector<Zel::ZelType const*>{
                          FdbStatus::_fwkType(), IntfStatus::_fwkType(), Status::_fwkType()}));

   for (auto* leaf :
        {IntfStatus::_fwkType(), FdbStatus::_fwkType(), Status::_fwkType(), MacEvent::_fwkType()}) {
      EXPECT_TRUE(leaf->derivedTypeQ().empty()) << leaf->name().stdString();
   }
   auto* macEvent = MacEvent::_fwkType();
   for (auto const& t : libraryTypes()) {
      EXPECT_FALSE(contains(t.fwkType()->derivedTypeQ(), macEvent)) << t;
   }
   EXPECT_FALSE(contains(Zel::Entity::_fwkType()->derivedTypeQ(), macEvent));
}

TEST(TypeFactsOfInstances, EntitiesAndValuesReportTheirOwnDescriptor) {
   using namespace Hostwatch;
   Zel::Ptr<GeneralStatus> gs(new GeneralStatus("gs"));
   Zel::Ptr<Status> status = statusFactory("root");
   Zel::Ptr<IntfStatus> intf = intfStatusFactory(Linkos::IntfId(Zel::String8("Ethernet1")));
   Zel::Ptr<FdbStatus> fdb = status->fdbStatusIs(Bridging::Fid(10));
   // Asked through the base pointer, so the answer must come from the object's own class. The
   // entries stand in the same order as those of expected.
   Zel::Entity const* asEntity[] = {gs.ptr(), status.ptr(), intf.ptr(), fdb.ptr()};
   Zel::ZelType* expected[] = {GeneralStatus::_fwkType(), Status::_fwkType(),
                               IntfStatus::_fwkType(), FdbStatus::_fwkType()};
   for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(asEntity[i]->fwkType(), expected[i]) << expected[i]->name().stdString();
   }
   EXPECT_EQ(MacEvent().fwkType(), MacEvent::_fwkType());
}

// The library loaded with the default handler active, so that handler has the whole
// description; a tool reads it from there.
TEST(DefaultDescription, NamesTheNamespaceAndItsFiveTypesInOrder) {
   // Kept in a local for the whole test, as the pointers used below are obtained from it.
   auto const description = Zel::IntrospectionReactor::defaultHandler()->description();
   auto const* ns = description.nameSpace(Zel::String8("Hostwatch"));
   ASSERT_NE(ns, nullptr);
   std::vector<std::string> announced, documented;
   for (auto const& t : ns->types) announced.push_back(t.stdString());
   for (auto const& t : documentedTypes()) documented.push_back(t.fullName);
   // Comparing vectors checks the order of announcement as well as the names.
   EXPECT_EQ(announced, documented);

   auto const* status = description.type(Zel::String8("Hostwatch::Status"));
   ASSERT_NE(status, nullptr);
   EXPECT_EQ(status->base, Zel::String8("Hostwatch::GeneralStatus"));
   EXPECT_TRUE(status->isEntity);
   auto const* fdb = status->attr(Zel::Name("fdbStatus"));
   ASSERT_NE(fdb, nullptr);
   EXPECT_EQ(fdb->id, 387);
   EXPECT_EQ(fdb->keyType, Zel::String8("Bridging::Fid"));
   EXPECT_EQ(fdb->introspectionFlags, 0x22u);
   // GeneralStatus has this attribute, and the look-up from Status, which derives from it, must
   // find it too.
   ASSERT_NE(status->attr(Zel::Name("learnedDynamicMacs")), nullptr);
}

// All six callbacks raise one counter, because the test asks only whether anything was announced
// at all.
class RecordingHandler : public Zel::IntrospectionReactor::Handler {
public:
   int calls = 0;
   void onNameSpace(char const*) override { ++calls; }
   void onType(Zel::Ptr<Zel::ZelType const> const&, Zel::Ptr<Zel::ZelType const> const&) override {
      ++calls;
   }
   void onAttrDef(Zel::Ptr<Zel::ZelAttr const> const&) override { ++calls; }
   void onAttr(Zel::Ptr<Zel::ZelAttr const> const&) override { ++calls; }
   void onAttrContextExit() override { ++calls; }
   void onScopeExit() override { ++calls; }
};

// Puts the default handler back whatever the test does, since every later test of the program
// shares the process's reactor.
struct HandlerSwap {
   explicit HandlerSwap(Zel::Ptr<Zel::IntrospectionReactor::Handler> const& h) {
      Zel::IntrospectionReactor::global()->handlerIs(h);
   }
   // Sets the default handler, not the one that was active before, so an inner swap would also end
   // an outer one.
   ~HandlerSwap() {
      Zel::IntrospectionReactor::global()->handlerIs(Zel::IntrospectionReactor::defaultHandler());
   }
};

TEST(DescribeNamespace, SecondCallAnnouncesNothingAndDefinesNothing) {
   // A definition made without an announcement would escape the recorder but lengthen one of these
   // queues.
   std::vector<std::size_t> before;
   for (auto const& t : libraryTypes()) before.push_back(t.fwkType()->attributeQ().size());

   // Held here as well as handed to the reactor, so the count can still be read after the swap has
   // ended.
   Zel::Ptr<RecordingHandler> recorder(new RecordingHandler);
   {
      // Lives only for this block, so the checks below run with the default handler back in place.
      HandlerSwap swap(recorder);
      Hostwatch::describeNamespace();
   }
   EXPECT_EQ(recorder->calls, 0);
   std::vector<std::size_t> after;
   for (auto const& t : libraryTypes()) after.push_back(t.fwkType()->attributeQ().size());
   EXPECT_EQ(after, before);
   // A call with nothing to describe must not leave a scope open for whoever describes next.
   EXPECT_EQ(Zel::IntrospectionReactor::global()->scopeDepth(), 0u);
}

TEST(LibraryTraceHandle, IsTheLibrarysOneChannelAndStartsOff) {
   Zel::TraceHandle& h = Hostwatch::traceHandle();
   EXPECT_EQ(h.name(), Zel::Name("RootPathBase::Zel"));
   EXPECT_EQ(h.level(), 0u);
   // Compares addresses: both calls must refer to one handle, so a level set through one is seen
   // through the other.
   EXPECT_EQ(&Hostwatch::traceHandle(), &h);
}

}  // namespace
}  // namespace hwtest
