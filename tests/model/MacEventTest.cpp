/*
 * Checks MacEvent as a value and in its text form. A fixed sample event is written with
 * valueToStrep and read back with strepToValue, and the result has to equal the original. Further
 * tests feed the parser reordered, incomplete and randomly damaged texts and expect either a value
 * or a Zel::RangeException. The random tests use fixed seeds, so a failing case comes back on the
 * next run.
 */
#include <Hostwatch/MacEvent.h>

#include <Zel/Exception.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>

namespace {

using Hostwatch::MacEvent;

// Gives every field a value other than the default, so a field lost on the way through the text
// shows up as inequality. Entry type 99 prints as a number, unlike learnedDynamic, so both
// spellings are covered.
MacEvent sample() {
   return MacEvent(1734876543.25, Bridging::Fid(12),
                   Linkos::EthAddr(0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c), Linkos::IntfId("Ethernet3"),
                   Linkos::IntfId("Port-Channel10"), Bridging::EntryType::learnedDynamic,
                   Bridging::EntryTypeInstance(99));
}

// Turns the outcome into a string so that cases can be compared in a table. Exceptions other than
// RangeException pass through and fail the calling test.
std::string messageOf(std::string const& text) {
   try {
      Zel::strepToValue<MacEvent>(text);
   } catch (Zel::RangeException const& e) {
      return e.what();
   }
   return "no error";
}

TEST(MacEvent, EmptinessAndEqualityFieldByField) {
   EXPECT_TRUE(!MacEvent());
   MacEvent e;
   e.oldEtypeIs(Bridging::EntryType::peerStatic);
   EXPECT_FALSE(!e);
   EXPECT_NE(e, MacEvent());
   MacEvent nan;
   nan.timeIs(NAN);
   // Equality follows floating-point rules: a NaN time makes an event unequal even to itself,
   // while -0.0 below equals the default 0.
   EXPECT_NE(nan, nan);
   EXPECT_FALSE(!nan);
   MacEvent negZero;
   negZero.timeIs(-0.0);
   EXPECT_EQ(negZero, MacEvent());
   // Each field on its own makes a difference.
   std::vector<std::function<void(MacEvent&)>> changes = {
       [](MacEvent& m) { m.timeIs(1); },
       [](MacEvent& m) { m.fidIs(Bridging::Fid(1)); },
       [](MacEvent& m) { m.addressIs(Linkos::EthAddr(0, 0, 0, 0, 0, 1)); },
       [](MacEvent& m) { m.intfIs(Linkos::IntfId("Ethernet1")); },
       [](MacEvent& m) { m.oldIntfIs(Linkos::IntfId("Ethernet1")); },
       [](MacEvent& m) { m.etypeIs(Bridging::EntryType::configuredStatic); },
       [](MacEvent& m) { m.oldEtypeIs(Bridging::EntryType::configuredStatic); },
   };
   // Starts each round from a fresh default event, so a field left out of the comparison or of the
   // emptiness test can't hide behind another one.
   for (auto const& change : changes) {
      MacEvent m;
      change(m);
      EXPECT_NE(m, MacEvent());
      EXPECT_FALSE(!m);
   }
}

TEST(MacEvent, TextFormReadsBack) {
   MacEvent const e = sample();
   Zel::String8 const text = valueToStrep(e);
   EXPECT_EQ(text.stdString(),
             "Value('Hostwatch::MacEvent', ** {'time': 1734876543.25, 'fid': 12, "
             "'address': 00:1c:73:0a:0b:0c, 'intf': 'Ethernet3', 'oldIntf': 'Port-Channel10', "
             "'etype': 'learnedDynamic', 'oldEtype': 99})");
   EXPECT_EQ(Zel::strepToValue<MacEvent>(text), e);
   std::ostringstream os;
   os << e;
   EXPECT_EQ(os.str(), text.stdString());
   EXPECT_EQ(Zel::strepToValue<MacEvent>(valueToStrep(MacEvent())), MacEvent());
   std::mt19937_64 rng(3);
   for (int i = 0; i < 200; ++i) {
      MacEvent r = e;
      Zel::U64 bits = rng();
      double t;
      // Copies the raw 64 bits into the double, which reaches extreme exponents and subnormals
      // that a random decimal number would hardly hit.
      std::memcpy(&t, &bits, sizeof t);
      // A NaN could not pass the equality check below even if it were read back correctly.
      if (std::isnan(t)) continue;
      r.timeIs(t);
      r.fidIs(Bridging::Fid(static_cast<Zel::U16>(rng())));
      EXPECT_EQ(Zel::strepToValue<MacEvent>(valueToStrep(r)), r) << valueToStrep(r);
   }
}

TEST(MacEvent, ParserTakesAnyOrderRepeatsOmissionsAndBlanks) {
   EXPECT_EQ(Zel::strepToValue<MacEvent>("Value('Hostwatch::MacEvent', ** {})"), MacEvent());
   MacEvent const e = sample();
   std::string reversed =
       "  Value ( 'Hostwatch::MacEvent' , ** { 'oldEtype' : 99 , 'etype':'learnedDynamic',"
       "'oldIntf': 'Port-Channel10', 'intf': 'Ethernet3', 'address': '001c.730a.0b0c',"
       " 'fid': 12, 'time': 1734876543.25 } )  ";
   EXPECT_EQ(Zel::strepToValue<MacEvent>(reversed), e);
   MacEvent twice =
       Zel::strepToValue<MacEvent>("Value('Hostwatch::MacEvent', ** {'fid': 5, 'fid': 7})");
   // When an attribute is repeated, the last one wins: 7 replaces 5.
   EXPECT_EQ(static_cast<Zel::U16>(twice.fid()), 7);
}

TEST(MacEvent, ParseErrorsAreTheFixedOnes) {
   struct Case {
      std::string text;
      std::string message;
   };
   std::vector<Case> const cases = {
       {"Value('Hostwatch::MacEvent', ** {'fid': 5", "premature end of value type MacEvent"},
       {"Value('Hostwatch::MacEvent', ** {'vlan': 5})", "MacEvent has no such attribute: vlan"},
       {"Value('Hostwatch::MacEvent', ** {})x",
        "junk at column 35 deserializing Value('Hostwatch::MacEvent', ** {})x"},
   };
   // The junk column counts from zero: the text up to the closing parenthesis has 35 characters,
   // so the x is at 35.
   for (Case const& c : cases) EXPECT_EQ(messageOf(c.text), c.message) << c.text;
   // Trailing blanks are not junk.
   EXPECT_EQ(messageOf("Value('Hostwatch::MacEvent', ** {})   "), "no error");
   // The runtime's and the field types' own errors, the latter naming the field.
   EXPECT_NE(messageOf("Value('Other', ** {})"), "no error");
   EXPECT_NE(messageOf("Value('Hostwatch::MacEvent', ** {'address': 'zz'})").find("address"),
             std::string::npos);
   try {
      Zel::strepToValue<MacEvent>("Value('Hostwatch::MacEvent', ** {})x");
      FAIL();
   } catch (Zel::RangeException const& e) {
      EXPECT_TRUE(e.ids().has(Zel::Exception::deserializeJunkId));
   }
}

TEST(MacEvent, AFailedParseLeavesThePositionAlone) {
   Zel::String8 text("Value('Hostwatch::MacEvent', ** {'time': x})");
   Zel::String8::IteratorConst it = text.begin();
   EXPECT_THROW(MacEvent(it, text.end()), Zel::RangeException);
   // The iterator is still at the start although the parser got as far as the time value before it
   // threw, so a caller can try another reading from the same place.
   EXPECT_EQ(it, text.begin());
}

}  // namespace

namespace {

// Damaged texts either parse or fail with a range error; nothing else may come out of them.
TEST(MacEvent, DamagedTextsFailCleanly) {
   std::string const valid = valueToStrep(sample()).stdString();
   std::mt19937 rng(11);
   std::string const alphabet = "'\\\"{}(),:* \t0123456789abcdefxVnaie.-";
   int parsed = 0;
   for (int i = 0; i < 3000; ++i) {
      std::string text = valid;
      int edits = 1 + static_cast<int>(rng() % 4);
      // An erase can leave the text empty, and the modulo below needs a size above zero.
      for (int e = 0; e < edits && !text.empty(); ++e) {
         std::size_t at = rng() % text.size();
         switch (rng() % 3) {
            case 0:
               // Removes one to eight characters; near the end, erase stops at the end of the
               // string.
               text.erase(at, 1 + rng() % 8);
               break;
            case 1:
               text.insert(at, 1, alphabet[rng() % alphabet.size()]);
               break;
            default:
               text[at] = alphabet[rng() % alphabet.size()];
               break;
         }
      }
      try {
         Zel::strepToValue<MacEvent>(text);
         ++parsed;
      } catch (Zel::RangeException const&) {
      }
   }
   // If all 3000 texts parsed, the edits would have tested nothing.
   EXPECT_LT(parsed, 3000);  // the damage did reach the parser
}

}  // namespace
