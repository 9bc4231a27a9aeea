/*
 * Turns an address into colon-separated text and parses either text form back. sequenceToValue
 * works on a copy of the caller's iterator, skips whitespace and an optional quote, and leaves the
 * digits to readAddress, which takes each group through readHex. The helpers return false on a
 * mismatch; sequenceToValue raises the exception, and it moves the caller's iterator once
 * everything has matched.
 */
#include <Linkos/EthAddr.h>
#include <Zel/Exception.h>
#include <Zel/TextScan.h>

namespace Linkos {

namespace {

// Reads `n` hex digits at `p` into `value`; false, with `p` unspecified, when they are not there.
bool readHex(Zel::String8::IteratorConst& p, Zel::String8::IteratorConst const& end, int n,
             unsigned& value) {
   value = 0;
   for (int i = 0; i < n; ++i, ++p) {
      int d = p != end ? Zel::hexDigitValue(*p) : -1;
      if (d < 0) return false;
      value = value * 16 + static_cast<unsigned>(d);
   }
   return true;
}

// Reads one form, unquoted; false when the text is not exactly one of the two forms.
bool readAddress(Zel::String8::IteratorConst& p, Zel::String8::IteratorConst const& end,
                 Zel::U8 (&bytes)[EthAddr::length]) {
   unsigned v;
   Zel::String8::IteratorConst const start = p;
   if (!readHex(p, end, 2, v)) return false;
   // The character after the first two digits picks the form: ':' keeps them as byte 0, while
   // anything else rewinds and reads again in groups of four.
   if (p != end && *p == ':') {
      bytes[0] = static_cast<Zel::U8>(v);
      for (std::size_t i = 1; i < EthAddr::length; ++i) {
         if (p == end || *p != ':') return false;
         ++p;
         if (!readHex(p, end, 2, v)) return false;
         bytes[i] = static_cast<Zel::U8>(v);
      }
   } else {
      p = start;
      for (std::size_t i = 0; i < EthAddr::length; i += 2) {
         if (i > 0) {
            if (p == end || *p != '.') return false;
            ++p;
         }
         if (!readHex(p, end, 4, v)) return false;
         // The group 001c is stored as 0x00 and then 0x1c, so the bytes keep transmission order.
         bytes[i] = static_cast<Zel::U8>(v >> 8);
         bytes[i + 1] = static_cast<Zel::U8>(v & 0xff);
      }
   }
   // "00:1c:73:0a:0b:0c:0d" or "001c.730a.0b0c0" is a malformed address, not an address and junk.
   return p == end || (Zel::hexDigitValue(*p) < 0 && *p != ':' && *p != '.');
}

}  // namespace

Zel::String8 valueToStrep(EthAddr const& a) {
   // Six pairs and five colons make 3 * 6 - 1 = 17 characters; there is no terminating NUL, so the
   // length is passed along.
   char buf[3 * EthAddr::length - 1];
   char* q = buf;
   for (std::size_t i = 0; i < EthAddr::length; ++i) {
      if (i > 0) *q++ = ':';
      *q++ = Zel::hexDigits[a[i] >> 4];
      *q++ = Zel::hexDigits[a[i] & 0xf];
   }
   return Zel::String8(buf, sizeof buf);
}

EthAddr sequenceToValue(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end,
                        EthAddr*) {
   Zel::String8::IteratorConst p = it;
   Zel::skipWhitespace(p, end);
   Zel::String8::IteratorConst const start = p;
   char quote = 0;
   if (p != end && (*p == '\'' || *p == '"')) quote = *p++;
   Zel::U8 bytes[EthAddr::length];
   bool ok = readAddress(p, end, bytes);
   // The closing quote must be the same character as the opening one.
   if (ok && quote) ok = p != end && *p++ == quote;
   if (!ok) {
      throw Zel::RangeException(
          "expected an Ethernet address (xx:xx:xx:xx:xx:xx or xxxx.xxxx.xxxx), found " +
          Zel::textFound(start, end));
   }
   it = p;
   return EthAddr(bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
}

}  // namespace Linkos
