/*
 * Turns a failed check into either a tolerated report or an abort, and gathers internal errors for
 * the checks to read. A break is compared with the known-fault rows by invariant name and detail
 * text, and the environment can overrule a match. Separately, a scope object points a per-thread
 * pointer at a message list that the exception hook fills.
 */
#include "Invariant.h"

#include <Zel/Exception.h>

#include <cstdio>
#include <cstdlib>
#include <set>

namespace hwfuzz {

namespace {

// Whether HWFUZZ_STRICT makes the breaks of `fault` fatal.
bool strict(int fault) {
   // Read once per process. The added commas make whole numbers match: "12,16" becomes ",12,16,",
   // which contains ",16," but not ",6,".
   static std::string const list = [] {
      char const* v = std::getenv("HWFUZZ_STRICT");
      return v ? "," + std::string(v) + "," : std::string();
   }();
   return list == ",all," || list.find("," + std::to_string(fault) + ",") != std::string::npos;
}

// A detail can be two whole trees; what is past this is cut from the report.
constexpr std::size_t reportedDetail = 6000;

void report(char const* what, char const* invariant, std::string_view detail) {
   std::string_view const shown = detail.substr(0, reportedDetail);
   std::fprintf(stderr, "hwfuzz: %s: %s\n%.*s%s\n", what, invariant, static_cast<int>(shown.size()),
                shown.data(), detail.size() > shown.size() ? "\n[...]" : "");
}

thread_local std::vector<std::string>* collecting = nullptr;

void collect(Zel::Exception const& e) {
   if (collecting) collecting->push_back(e.message().stdString());
}

}  // namespace

void broken(char const* invariant, std::string_view detail) {
   for (KnownFault const& k : knownFaults()) {
      if (std::string_view(k.invariant) != invariant) continue;
      // A row passed over here does not end the search; a later row may still tolerate the break.
      if (detail.find(k.seen) == std::string_view::npos || strict(k.fault)) continue;
      static std::set<KnownFault const*> told;
      if (told.insert(&k).second) {
         std::string const n = std::to_string(k.fault);
         std::string const what = "tolerated while fault " + n + " is being mended (" + k.what +
                                  "; HWFUZZ_STRICT=" + n + " makes it fatal)";
         report(what.c_str(), invariant, detail);
      }
      return;
   }
   report("invariant broken", invariant, detail);
   std::fflush(stderr);
   std::abort();
}

InternalErrors::InternalErrors() {
   static thread_local std::vector<std::string> messages;
   messages.clear();
   // Set before the hook goes in, as collect() drops messages while this is null.
   collecting = &messages;
   Zel::internalExceptionHookIs(collect);
}

InternalErrors::~InternalErrors() {
   Zel::internalExceptionHookIs(nullptr);
   collecting = nullptr;
}

// Valid only while the scope lives, since the destructor nulls the pointer.
std::vector<std::string> const& InternalErrors::messages() const { return *collecting; }

void InternalErrors::clear() { collecting->clear(); }

}  // namespace hwfuzz
