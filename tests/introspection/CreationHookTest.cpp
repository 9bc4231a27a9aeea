// The creation hooks through which the runtime makes entities of the library: Status by name,
// and the four entity types from the constructor argument a peer wrote into an attribute log.
// A hook reads exactly its argument, in the encoding the writer uses, and a short argument
// raises without consuming anything or creating an entity.
#include <Hostwatch/FdbStatus.h>
#include <Hostwatch/GeneralStatus.h>
#include <Hostwatch/IntfStatus.h>
#include <Hostwatch/MacEvent.h>
#include <Hostwatch/Status.h>
#include <Linkos/IntfId.h>
#include <Linkos/IntfNameTable.h>
#include <Zel/Exception.h>
#include <Zel/NboAttrLog.h>
#include <Zel/ZelType.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "zel/RangeErrorOf.h"

namespace {

using namespace Hostwatch;
namespace Log = Zel::NboAttrLog;
using Zel::Ptr;
using Writer = std::function<void(Ptr<Log::Out> const&)>;

Zel::U8 const trailer = 0x7e;

// An input opened on one message whose payload is what `write` puts in it.
Ptr<Log::In> messageWith(Writer const& write) {
   auto out = Log::Out::outIs();
   out->nextHeaderIs(Log::MsgHeader{Zel::EntityId(3), 0, true, 0, 0, false});
   write(out);
   out->messageDone();
   auto bytes = out->flushableBytes();
   auto in = Log::In::inIs(4096);
   in->bytesIs(bytes.data(), bytes.size());
   in->nextHeader();
   return in;
}

// The payload bytes `write` produces, as the writer encodes them.
std::vector<Zel::U8> encoded(Writer const& write) {
   auto out = Log::Out::outIs();
   out->nextHeaderIs(Log::MsgHeader{Zel::EntityId(3), 0, true, 0, 0, false});
   write(out);
   out->messageDone();
   auto bytes = out->flushableBytes();
   return std::vector<Zel::U8>(bytes.begin() + Log::framePrefixSize + Log::headerSize, bytes.end());
}

Ptr<Zel::Entity> create(Zel::ZelType* type, Ptr<Log::In> const& in) {
   return type->newEntity(in, Zel::PtrInterface::NotifieeConst::Zel_BitSet{}, 0, nullptr);
}

struct ArgCase {
   char const* what;
   Zel::ZelType* (*fwkType)();
   Writer writeArg;
   std::type_info const& created;
   // Checks the key or name that the argument carried.
   std::function<void(Zel::Entity const&)> check;
};

std::vector<ArgCase> argCases() {
   Linkos::IntfId const eth(Zel::String8("Ethernet7"));
   return {
       {"GeneralStatus", &GeneralStatus::_fwkType,
        [](auto const& out) { out.ptr() << Zel::String8("gs-root"); }, typeid(GeneralStatus),
        [](Zel::Entity const& e) { EXPECT_EQ(e.name(), Zel::Name("gs-root")); }},
       {"Status", &Status::_fwkType, [](auto const& out) { out.ptr() << Zel::String8("switch"); },
        typeid(Status),
        [](Zel::Entity const& e) {
           EXPECT_EQ(e.name(), Zel::Name("switch"));
           auto const& s = dynamic_cast<Status const&>(e);
           EXPECT_EQ(s.intfStatusSize(), 0u);
           EXPECT_EQ(s.fdbStatusSize(), 0u);
        }},
       {"FdbStatus", &FdbStatus::_fwkType, [](auto const& out) { out << Zel::U16(0x1234); },
        typeid(FdbStatus),
        [](Zel::Entity const& e) {
           EXPECT_EQ(dynamic_cast<FdbStatus const&>(e).fid(), Bridging::Fid(0x1234));
           EXPECT_EQ(e.name(), Zel::Name(""));
        }},
       {"IntfStatus", &IntfStatus::_fwkType, [eth](auto const& out) { out << eth; },
        typeid(IntfStatus),
        [eth](Zel::Entity const& e) {
           EXPECT_EQ(dynamic_cast<IntfStatus const&>(e).intfId(), eth);
           EXPECT_EQ(e.name(), Zel::Name(""));
        }},
   };
}

TEST(CreationFromAttributeLog, ReadsExactlyTheArgumentAndMakesADetachedEntityOfTheType) {
   for (auto const& c : argCases()) {
      SCOPED_TRACE(c.what);
      auto in = messageWith([&](auto const& out) {
         c.writeArg(out);
         out << trailer;
      });
      auto const start = in->readPosition();
      Ptr<Zel::Entity> e = create(c.fwkType(), in);
      ASSERT_TRUE(e);
      EXPECT_EQ(typeid(*e), c.created);
      EXPECT_EQ(e->fwkType(), c.fwkType());
      EXPECT_EQ(in->readPosition() - start, encoded(c.writeArg).size());
      EXPECT_EQ(in->nextU8(), trailer);
      EXPECT_EQ(e->rawParent(), nullptr);
      EXPECT_EQ(e->refCount(), 1u) << "the caller must hold the only reference";
      c.check(*e);
   }
}

// Every proper prefix of a valid argument is a short input.
TEST(CreationFromAttributeLog, ShortArgumentRaisesAndConsumesNothing) {
   for (auto const& c : argCases()) {
      auto const whole = encoded(c.writeArg);
      ASSERT_FALSE(whole.empty());
      for (std::size_t n = 0; n < whole.size(); ++n) {
         SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(n) + " of " +
                      std::to_string(whole.size()) + " bytes");
         auto in = messageWith([&](auto const& out) { out->bytesIs(whole.data(), n); });
         auto const start = in->readPosition();
         EXPECT_TRUE(rangeErrorOf([&] { create(c.fwkType(), in); }));
         EXPECT_EQ(in->readPosition(), start);
      }
   }
}

TEST(CreationFromAttributeLog, NoInputIsRefused) {
   for (auto const& c : argCases()) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(rangeMessageOf([&] { create(c.fwkType(), nullptr); }), "null ValidPtr");
   }
}

// The interface a peer announces is a new name, charged to the input like any other.
TEST(CreationFromAttributeLog, AnInterfaceNameBeyondTheInputsBudgetCreatesNothing) {
   auto in = messageWith([](auto const& out) {
      out->bytesIs(
          "\x0b"
          "Ethernet77x",
          12);
   });
   in->newNameQuotaIs(0);
   auto const start = in->readPosition();
   Zel::U32 const names = Linkos::IntfNameTable::processTable().size();
   EXPECT_TRUE(rangeErrorOf([&] { create(IntfStatus::_fwkType(), in); }));
   EXPECT_EQ(in->readPosition(), start);
   EXPECT_EQ(Linkos::IntfNameTable::processTable().size(), names);
   in->newNameQuotaIs(1);
   Ptr<Zel::Entity> e = create(IntfStatus::_fwkType(), in);
   ASSERT_TRUE(e);
   EXPECT_EQ(dynamic_cast<IntfStatus const&>(*e).intfId().name(), "Ethernet77x");
}

TEST(CreationByName, StatusMakesARootOfThatNameEachTime) {
   Ptr<Zel::Entity> a = Status::_fwkType()->newEntity(Zel::Name("x"), nullptr);
   Ptr<Zel::Entity> b = Status::_fwkType()->newEntity(Zel::Name("x"), nullptr);
   ASSERT_TRUE(a);
   ASSERT_TRUE(b);
   EXPECT_NE(a, b);
   auto* s = dynamic_cast<Status*>(a.ptr());
   ASSERT_NE(s, nullptr);
   EXPECT_EQ(s->name(), Zel::Name("x"));
   EXPECT_EQ(s->rawParent(), nullptr);
   EXPECT_EQ(s->intfStatusSize(), 0u);
   EXPECT_EQ(s->fdbStatusSize(), 0u);
   EXPECT_EQ(a->refCount(), 1u);
}

// Only the documented hooks are overridden; the rest keep the runtime's refusal.
TEST(CreationRefused, NameHookOfTheOtherTypesAndBothHooksOfTheValueType) {
   for (auto* t : {MacEvent::_fwkType(), GeneralStatus::_fwkType(), IntfStatus::_fwkType(),
                   FdbStatus::_fwkType()}) {
      SCOPED_TRACE(t->name().stdString());
      EXPECT_TRUE(rangeErrorOf([&] { t->newEntity(Zel::Name("x"), nullptr); }));
   }
   auto in = messageWith([](auto const& out) { out.ptr() << Zel::String8("x"); });
   auto const start = in->readPosition();
   EXPECT_TRUE(rangeErrorOf([&] { create(MacEvent::_fwkType(), in); }));
   EXPECT_EQ(in->readPosition(), start);
}

}  // namespace
