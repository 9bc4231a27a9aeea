/*
 * Describes a small invented library to the introspection reactor and checks both results: the
 * announcements its handler receives, and the attribute tables and queues it fills in the types.
 * describeShop() is the common script, opening a namespace and then opening, filling and closing
 * each type in turn. Scopes nest, and an attribute context must be closed before the scope around
 * it. Other tests make wrong calls and expect them to leave no trace, switch the handler off and
 * on, and read the description that the describing handler builds, also through the process-wide
 * reactor.
 */
#include <Zel/Builtin.h>
#include <Zel/Entity.h>
#include <Zel/Exception.h>
#include <Zel/IntrospectionDescriber.h>
#include <Zel/IntrospectionReactor.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelAttrTable.h>
#include <Zel/ZelType.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zel/DescriptorTestTypes.h"

using namespace Zel;
using ZelTest::newType;

namespace {

// Turns each announcement into one string in a single list, so that one comparison checks both the
// content and the order across all kinds of calls.
class RecordingHandler : public IntrospectionReactor::Handler {
public:
   std::vector<std::string> events;

   void onNameSpace(char const* name) override { events.push_back(std::string("ns ") + name); }
   void onType(Ptr<ZelType const> const& type, Ptr<ZelType const> const& base) override {
      // Uses the type's own name without its namespace, and "-" where there is no base.
      events.push_back("type " + type->name().stdString() + " base " +
                       (base ? base->name().stdString() : "-"));
   }
   // A definition arrives as this one call. onAttr() instead opens a context, which a later
   // onAttrContextExit() closes.
   void onAttrDef(Ptr<ZelAttr const> const& a) override { events.push_back("def " + label(*a)); }
   void onAttr(Ptr<ZelAttr const> const& a) override { events.push_back("attr " + label(*a)); }
   void onAttrContextExit() override { events.push_back("ctx-exit"); }
   void onScopeExit() override { events.push_back("exit"); }

private:
   // Naming the owner shows whether a taken-over attribute was really copied for the derived type,
   // as in "Item.name 128".
   static std::string label(ZelAttr const& a) {
      return a.owner()->name().stdString() + "." + a.name().stdString() + " " +
             std::to_string(a.id());
   }
};

// A small library's types, described the way a library describes itself: a value type, an
// entity type on Zel::Entity that redefines an inherited attribute, and a type derived from that
// one with a collection built by hand.
struct Shop {
   ZelType* price = newType("Price");
   ZelType* item = newType("Item", Entity::_fwkType());
   ZelType* gadget = newType("Gadget", item);
};

// Shared by the redefinition in describeShop() and the checks that look for it, so both sides
// compare the same two words.
ZelAttr::AttrFlags const itemNondestructingFlags{0x00002043, 0x01000001};

// Gives t its own copy of each attribute queued in base. A copy must be queued before
// handleAttr(), which refuses an attribute that t's table does not hold, and its context must be
// closed before the next one. The queue also keeps attributes that were redefined later, so a
// derived type meets both, and the later one replaces the earlier in its table. t and base must
// differ, since the loop appends to t's queue while walking base's.
void takeOver(IntrospectionReactor& r, ZelType* t, ZelType* base) {
   for (auto const& a : base->attributeQ()) {
      Ptr<ZelAttr> copy = a->copyForOwner(t);
      t->attributeQEnq(copy);
      r.handleAttr(copy);
      r.handleAttrContextExit();
   }
}

// Bases come before the types derived from them, because takeOver() copies what the base has
// queued so far. Every handleType() and handleNameSpace() has its own handleScopeExit().
void describeShop(IntrospectionReactor& r, Shop const& s) {
   ZelType* u32 = Builtin<unsigned int>::_fwkType();
   r.handleNameSpace("Shop");

   r.handleType(s.price, nullptr);
   // Size and kind are set after the type was opened, which is early enough because the describer
   // reads them when the scope closes.
   s.price->sizeIs(16);
   s.price->isValueIs(true);
   s.price->hasGenericIfSupportIs(true);
   // One call creates the attribute, enters it in the type's table and queue, and announces it.
   // The last two arguments are its introspection flags and its id.
   r.defNoninstantiatingAttr(s.price, "amount", Builtin<double>::_fwkType(), nullptr, {}, 0x02, 2);
   r.defNoninstantiatingAttr(s.price, "currency", Builtin<String8>::_fwkType(), nullptr, {}, 0x02,
                             3);
   r.handleScopeExit();

   r.handleType(s.item, Entity::_fwkType());
   s.item->sizeIs(96);
   s.item->isEntityIs(true);
   s.item->constructorArgNameQEnq("name");
   s.item->constructorArgTypeQEnq("Zel::Name");
   // Must come before the redefinition below: the later entry under a name wins, so in the other
   // order the inherited copy would replace Item's own version.
   takeOver(r, s.item, Entity::_fwkType());
   r.defNoninstantiatingAttr(s.item, "isNondestructing", Builtin<bool>::_fwkType(), nullptr,
                             itemNondestructingFlags, 0x00, 6);
   r.defNoninstantiatingAttr(s.item, "price", s.price, nullptr, {0x00222143, 0x01000400}, 0x02,
                             258);
   // The fourth argument is the key type, so "stock" is keyed by an unsigned int, while the
   // attributes defined above pass null there.
   r.defNoninstantiatingAttr(s.item, "stock", u32, u32, {0x01a22143, 0x01000400}, 0x02, 259);
   r.handleScopeExit();

   r.handleType(s.gadget, s.item);
   s.gadget->sizeIs(104);
   s.gadget->isEntityIs(true);
   takeOver(r, s.gadget, s.item);
   r.defNoninstantiatingAttr(s.gadget, "serial", Builtin<unsigned long long>::_fwkType(), nullptr,
                             {}, 0x02, 386);
   // "parts" is put together by hand instead of by defNoninstantiatingAttr(), so entering,
   // queueing and announcing it are separate steps here. It has to follow takeOver(), because its
   // key attribute is Gadget's own copy of "name".
   ZelAttrTable* table = s.gadget->attrTable();
   // Clears any entry of that name first. Here there is none, and deleting an absent name is
   // accepted.
   table->attrDel("parts");
   Ptr<ZelAttr> parts = table->attrIs("parts", s.item, table->attr("name").ptr(), nullptr,
                                      {0x09a20143, 0x11000400}, 387);
   parts->keyTypeIs(Builtin<Name>::_fwkType());
   parts->keyAttrNameIs("name");
   parts->keyTypeNameIs("Zel::Name");
   parts->indexNameIs("name");
   parts->keyArgIndexIs(0);
   // The two flags together give the 0x22 that the tests expect.
   parts->introspectionFlagsIs(ZelAttrIntrospectionFlags::hasInternalIndex_ |
                               ZelAttrIntrospectionFlags::isIndependentDomainAttr_);
   s.gadget->attributeQEnq(parts);
   // Announced last, once the key facts are set and it is in the queue, so that a handler sees a
   // complete attribute.
   r.handleAttr(parts);
   r.handleAttrContextExit();
   r.handleScopeExit();

   // Closes the namespace. The exit just before it closed Gadget.
   r.handleScopeExit();
}

class ReactorTest : public ::testing::Test {
protected:
   // Declared before the reactor, whose initialiser uses it.
   Ptr<RecordingHandler> recorder{new RecordingHandler};
   Ptr<IntrospectionReactor> reactor{new IntrospectionReactor(recorder)};
};

TEST_F(ReactorTest, HandlerSeesEveryAnnouncementInCallOrder) {
   Shop shop;
   describeShop(*reactor, shop);

   std::vector<std::string> expected = {
       "ns Shop", "type Price base -",    "def Price.amount 2", "def Price.currency 3",
       "exit",    "type Item base Entity"};
   // What a taken-over attribute leaves in the record: its announcement, then the end of its
   // context.
   auto pair = [&](std::string const& a) {
      expected.push_back("attr " + a);
      expected.push_back("ctx-exit");
   };
   // The attributes of Zel::Entity in queue order, with their ids. The list has to follow Entity
   // if that type gains or loses one.
   char const* const entityAttrs[] = {"zeroReferences 5",
                                      "isNondestructing 6",
                                      "name 128",
                                      "parent 129",
                                      "fullName 130",
                                      "zelNboAttrLogSaForMsgChannel 153",
                                      "zelHasAttrLogInterface 154"};
   for (char const* a : entityAttrs) pair(std::string("Item.") + a);
   expected.insert(expected.end(), {"def Item.isNondestructing 6", "def Item.price 258",
                                    "def Item.stock 259", "exit", "type Gadget base Item"});
   for (char const* a : entityAttrs) pair(std::string("Gadget.") + a);
   // isNondestructing appears a second time for Gadget: Item's queue holds the inherited copy and,
   // after it, the redefinition, and takeOver() announces both.
   for (char const* a : {"isNondestructing 6", "price 258", "stock 259"}) {
      pair(std::string("Gadget.") + a);
   }
   expected.push_back("def Gadget.serial 386");
   pair("Gadget.parts 387");
   expected.insert(expected.end(), {"exit", "exit"});

   EXPECT_EQ(recorder->events, expected);
   // Every scope and context that the script opened has been closed again.
   EXPECT_EQ(reactor->scopeDepth(), 0u);
   EXPECT_FALSE(reactor->hasAttrContext());
}

TEST_F(ReactorTest, DefinitionsAndTakeOverFillTablesAndQueues) {
   Shop shop;
   describeShop(*reactor, shop);

   ZelAttrTable const* item = shop.item->attrTable();
   Ptr<ZelAttr> stock = item->attr("stock");
   ASSERT_NE(stock, nullptr);
   EXPECT_EQ(item->attrById(259), stock);
   EXPECT_EQ(stock->keyType(), Builtin<unsigned int>::_fwkType());
   EXPECT_EQ(stock->introspectionFlags().value(), 0x02u);
   EXPECT_EQ(shop.item->attributeQ().back(), stock);
   // The redefinition replaced the inherited copy in the table, in its place.
   EXPECT_EQ(item->attr("isNondestructing")->flags(), itemNondestructingFlags);
   // The second place is where the inherited copy stood, so replacing an entry does not move it to
   // the end.
   EXPECT_EQ((*(item->begin() + 1))->name(), "isNondestructing");
   // The table has the 7 inherited names plus price and stock. The queue has one more, since the
   // redefinition was appended without removing the copy it replaces.
   EXPECT_EQ(item->size(), 9u);
   EXPECT_EQ(shop.item->attributeQ().size(), 10u);

   ZelAttrTable const* gadget = shop.gadget->attrTable();
   // Item's 9 names plus serial and parts.
   EXPECT_EQ(gadget->size(), 11u);
   // Gadget copied both versions in queue order, so the redefined one, coming second, is the one
   // left.
   EXPECT_EQ(gadget->attr("isNondestructing")->flags(), itemNondestructingFlags);
   EXPECT_EQ(gadget->attr("price")->owner(), shop.gadget);
   EXPECT_EQ(gadget->attr("zelNboAttrLogSaForMsgChannel")->owner(), shop.gadget);
   Ptr<ZelAttr> parts = gadget->attrById(387);
   ASSERT_NE(parts, nullptr);
   EXPECT_EQ(parts->type(), shop.item);
   // The key attribute is Gadget's copy of "name", not the one Item owns.
   EXPECT_EQ(parts->keyAttr(), gadget->attr("name").ptr());
   EXPECT_EQ(parts->introspectionFlags().value(), 0x22u);
   // Entity's own descriptor is untouched by what its derived types did.
   EXPECT_EQ(Entity::_fwkType()->attrTable()->attr("isNondestructing")->owner(),
             Entity::_fwkType());
}

// `setup` brings a new reactor into some state by valid calls, and `misuse` makes the one call
// that must be refused there. `name` identifies the case in a failure message.
struct MisuseCase {
   char const* name;
   std::function<void(IntrospectionReactor&, Shop const&)> setup;
   std::function<void(IntrospectionReactor&, Shop const&)> misuse;
};

TEST_F(ReactorTest, MisuseIsRefusedAndChangesNothing) {
   auto inShop = [](IntrospectionReactor& r, Shop const&) { r.handleNameSpace("Shop"); };
   auto inPrice = [](IntrospectionReactor& r, Shop const& s) {
      r.handleNameSpace("Shop");
      r.handleType(s.price, nullptr);
   };
   // Leaves the attribute's context open on purpose. The attribute is queued first because
   // handleAttr() would otherwise refuse it.
   auto inPriceAttrContext = [](IntrospectionReactor& r, Shop const& s) {
      r.handleNameSpace("Shop");
      r.handleType(s.price, nullptr);
      Ptr<ZelAttr> a(new ZelAttr(s.price, "amount", Builtin<double>::_fwkType(), 2));
      s.price->attributeQEnq(a);
      r.handleAttr(a);
   };
   // Id 2 now belongs to "amount", so defining "x" with the same id has to fail.
   auto inPriceWithAmount = [](IntrospectionReactor& r, Shop const& s) {
      r.handleNameSpace("Shop");
      r.handleType(s.price, nullptr);
      r.defNoninstantiatingAttr(s.price, "amount", Builtin<double>::_fwkType(), nullptr, {}, 0, 2);
   };
   auto none = [](IntrospectionReactor&, Shop const&) {};
   // Builds a definition that is valid but for its owner, its id or the moment of the call. Both
   // values are captured by copy, as the returned function runs after def() has returned.
   auto def = [](ZelType* owner, AttributeId id) {
      return [owner, id](IntrospectionReactor& r, Shop const&) {
         r.defNoninstantiatingAttr(owner, "x", Builtin<bool>::_fwkType(), nullptr, {}, 0, id);
      };
   };
   MisuseCase const cases[] = {
       {"scope exit without a scope", none, [](auto& r, auto&) { r.handleScopeExit(); }},
       {"context exit without a context", inShop,
        [](auto& r, auto&) { r.handleAttrContextExit(); }},
       {"definition outside a type", inShop,
        [&](auto& r, auto const& s) { def(s.price, 9)(r, s); }},
       {"definition for another type", inPrice,
        [&](auto& r, auto const& s) { def(s.item, 9)(r, s); }},
       {"definition inside an attribute context", inPriceAttrContext,
        [&](auto& r, auto const& s) { def(s.price, 9)(r, s); }},
       {"definition whose id another name holds", inPriceWithAmount,
        [&](auto& r, auto const& s) { def(s.price, 2)(r, s); }},
       {"definition without a type", inPrice,
        [](auto& r, auto const& s) {
           r.defNoninstantiatingAttr(s.price, "x", nullptr, nullptr, {}, 0, 9);
        }},
       {"type with a wrong base", inShop,
        [](auto& r, auto const& s) { r.handleType(s.gadget, Entity::_fwkType()); }},
       {"null type", inShop, [](auto& r, auto&) { r.handleType(nullptr, nullptr); }},
       {"namespace inside a type", inPrice, [](auto& r, auto&) { r.handleNameSpace("Inner"); }},
       {"namespace without a name", none, [](auto& r, auto&) { r.handleNameSpace(""); }},
       {"scope exit inside an attribute context", inPriceAttrContext,
        [](auto& r, auto&) { r.handleScopeExit(); }},
       {"attribute not entered in its table", inPrice,
        [](auto& r, auto const& s) {
           r.handleAttr(Ptr<ZelAttr>(new ZelAttr(s.price, "loose", Builtin<bool>::_fwkType(), 9)));
        }},
       {"null attribute", inPrice, [](auto& r, auto&) { r.handleAttr(nullptr); }},
       {"handler change inside a scope", inShop,
        [](auto& r, auto&) { r.handlerIs(Ptr<RecordingHandler>(new RecordingHandler)); }},
   };
   for (auto const& c : cases) {
      SCOPED_TRACE(c.name);
      // Each case gets its own types, recorder and reactor, so that one case cannot influence the
      // next.
      Shop s;
      Ptr<RecordingHandler> rec(new RecordingHandler);
      Ptr<IntrospectionReactor> r(new IntrospectionReactor(rec));
      c.setup(*r, s);
      // Taken after the setup, so the comparisons below show only what the refused call did.
      std::size_t const depth = r->scopeDepth(), events = rec->events.size();
      bool const context = r->hasAttrContext();
      std::size_t const queued = s.price->attributeQ().size(),
                        tabled = s.price->attrTable()->size();
      // The exception alone is not enough: scope, context, record, queue, table and handler must
      // all be as they were, so a check has to come before the first change.
      EXPECT_THROW(c.misuse(*r, s), RangeException);
      EXPECT_EQ(r->scopeDepth(), depth);
      EXPECT_EQ(r->hasAttrContext(), context);
      EXPECT_EQ(rec->events.size(), events);
      EXPECT_EQ(s.price->attributeQ().size(), queued);
      EXPECT_EQ(s.price->attrTable()->size(), tabled);
      EXPECT_EQ(r->handler(), rec);
   }
}

TEST_F(ReactorTest, InactiveReactorDefinesButForwardsNothing) {
   // Allowed because no scope is open. Inside one, a change of handler is refused.
   reactor->handlerIs(nullptr);
   EXPECT_FALSE(reactor->hasActiveHandler());
   Shop shop;
   describeShop(*reactor, shop);
   EXPECT_TRUE(recorder->events.empty());
   // Scopes are tracked without a handler as well, and the types are filled as usual.
   EXPECT_EQ(reactor->scopeDepth(), 0u);
   EXPECT_NE(shop.gadget->attrTable()->attr("serial"), nullptr);

   reactor->handlerIs(recorder);
   EXPECT_TRUE(reactor->hasActiveHandler());
   reactor->handleNameSpace("Later");
   reactor->handleScopeExit();
   // Nothing is replayed: the recorder hears only what was announced after its return, not the
   // Shop described in between.
   EXPECT_EQ(recorder->events, (std::vector<std::string>{"ns Later", "exit"}));
}

TEST(IntrospectionDescriber, RecordsNamespacesTypesBasesAndAttributes) {
   Ptr<IntrospectionDescriber> describer(new IntrospectionDescriber);
   Ptr<IntrospectionReactor> reactor(new IntrospectionReactor(describer));
   Shop shop;
   describeShop(*reactor, shop);
   IntrospectionDescription const d = describer->description();

   ASSERT_EQ(d.nameSpaces.size(), 1u);
   EXPECT_EQ(d.nameSpaces[0].name, "Shop");
   // Types are listed by full name, in the order in which they were announced.
   EXPECT_EQ(d.nameSpaces[0].types,
             (std::vector<String8>{"Shop::Price", "Shop::Item", "Shop::Gadget"}));

   auto attrNames = [](IntrospectionDescription::Type const& t) {
      std::vector<std::string> r;
      for (auto const& a : t.attrs) r.push_back(a.name.stdString());
      return r;
   };

   auto const* price = d.type("Shop::Price");
   ASSERT_NE(price, nullptr);
   // A type without a base has an empty base name.
   EXPECT_EQ(price->base, "");
   EXPECT_TRUE(price->isValue);
   EXPECT_TRUE(price->hasGenericIfSupport);
   EXPECT_EQ(price->size, 16u);
   EXPECT_EQ(attrNames(*price), (std::vector<std::string>{"amount", "currency"}));
   EXPECT_EQ(price->attr("currency")->type, "Zel::String8");
   EXPECT_EQ(price->attr("amount")->introspectionFlags, 0x02u);

   auto const* item = d.type("Shop::Item");
   ASSERT_NE(item, nullptr);
   // Full names are recorded here, whereas the recording handler above shows the short "Entity".
   EXPECT_EQ(item->base, "Zel::Entity");
   EXPECT_TRUE(item->isEntity);
   EXPECT_EQ(item->size, 96u);
   EXPECT_EQ(item->constructorArgs, (std::vector<std::pair<Name, Name>>{{"name", "Zel::Name"}}));
   // Follows the table and not the queue: isNondestructing is listed once, in its inherited place,
   // although it was announced twice.
   EXPECT_EQ(attrNames(*item),
             (std::vector<std::string>{"zeroReferences", "isNondestructing", "name", "parent",
                                       "fullName", "zelNboAttrLogSaForMsgChannel",
                                       "zelHasAttrLogInterface", "price", "stock"}));
   EXPECT_EQ(item->attr("isNondestructing")->flags[1], itemNondestructingFlags.word(1));
   // Named as announced, although Price was never registered under its full name.
   EXPECT_EQ(item->attr("price")->type, "Shop::Price");
   EXPECT_EQ(item->attr("price")->id, 258);
   // The key was given as Builtin<unsigned int>, whose full name is Zel::U32.
   EXPECT_EQ(item->attr("stock")->keyType, "Zel::U32");
   EXPECT_EQ(item->attr("parent")->type, "Zel::Entity");

   auto const* gadget = d.type("Shop::Gadget");
   ASSERT_NE(gadget, nullptr);
   EXPECT_EQ(gadget->base, "Shop::Item");
   EXPECT_EQ(gadget->attrs.size(), 11u);
   // Index 7 is the first place after the 7 attributes that come from Entity.
   EXPECT_EQ(gadget->attrs[7].name, "price");
   auto const* parts = gadget->attr("parts");
   ASSERT_NE(parts, nullptr);
   EXPECT_EQ(parts->type, "Shop::Item");
   EXPECT_EQ(parts->keyType, "Zel::Name");
   EXPECT_EQ(parts->keyAttrName, "name");
   EXPECT_EQ(parts->introspectionFlags, 0x22u);
   EXPECT_EQ(parts->flags[0], 0x09a20143u);
}

TEST(IntrospectionDescriber, TypeFactsAreReadWhenTheScopeCloses) {
   Ptr<IntrospectionDescriber> describer(new IntrospectionDescriber);
   Ptr<IntrospectionReactor> reactor(new IntrospectionReactor(describer));
   ZelType* t = newType("Late");
   reactor->handleNameSpace("Outer");
   reactor->handleNameSpace("Inner");
   reactor->handleType(t, nullptr);
   reactor->defNoninstantiatingAttr(t, "a", Builtin<bool>::_fwkType(), nullptr, {}, 0, 2);
   // Set while the type's scope is still open, and so not yet visible in the description taken
   // next.
   t->sizeIs(4);

   // Taken with three scopes open. The type and its attribute are already recorded, but its size
   // still reads 0.
   IntrospectionDescription open = describer->description();
   ASSERT_NE(open.type("Outer::Inner::Late"), nullptr);
   EXPECT_EQ(open.type("Outer::Inner::Late")->attrs.size(), 1u);
   EXPECT_EQ(open.type("Outer::Inner::Late")->size, 0u);
   ASSERT_NE(open.nameSpace("Outer::Inner"), nullptr);
   // A type is listed only in the namespace directly around it, so Outer has none.
   EXPECT_EQ(open.nameSpace("Outer")->types.size(), 0u);

   // Closes the type, then Inner, then Outer. The size is picked up by the first of these.
   reactor->handleScopeExit();
   reactor->handleScopeExit();
   reactor->handleScopeExit();
   EXPECT_EQ(describer->description().type("Outer::Inner::Late")->size, 4u);
   EXPECT_EQ(open.type("Outer::Inner::Late")->size, 0u);  // a snapshot stays as taken
}

TEST(IntrospectionReactorGlobal, StartsActiveWithTheDescribingDefaultHandler) {
   // The whole process shares this reactor, so the test must leave it as it found it: no open
   // scope and the default handler in place.
   Ptr<IntrospectionReactor> r = IntrospectionReactor::global();
   EXPECT_EQ(IntrospectionReactor::global(), r);
   EXPECT_TRUE(r->hasActiveHandler());
   EXPECT_EQ(r->handler(), IntrospectionReactor::defaultHandler());

   ZelType* t = newType("Probe");
   r->handleNameSpace("GlobalProbe");
   r->handleType(t, nullptr);
   r->defNoninstantiatingAttr(t, "level", Builtin<unsigned int>::_fwkType(), nullptr, {}, 0, 2);
   r->handleScopeExit();
   r->handleScopeExit();
   IntrospectionDescription d = IntrospectionReactor::defaultHandler()->description();
   // Looks up this one type and does not count entries, since the shared handler may also hold
   // what others have described.
   ASSERT_NE(d.type("GlobalProbe::Probe"), nullptr);
   EXPECT_EQ(d.type("GlobalProbe::Probe")->attr("level")->type, "Zel::U32");

   // A program may make it inactive before loading a library, and bring the default back.
   r->handlerIs(nullptr);
   EXPECT_FALSE(r->hasActiveHandler());
   // Without this, later tests in the same process would find the reactor inactive.
   r->handlerIs(IntrospectionReactor::defaultHandler());
   EXPECT_TRUE(r->hasActiveHandler());
}

}  // namespace
