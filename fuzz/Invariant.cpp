#include "Invariant.h"

#include <Zel/Exception.h>

#include <cstdio>
#include <cstdlib>
#include <set>

namespace hwfuzz {

namespace {

bool strict() {
   static bool const s = [] {
      char const* v = std::getenv("HWFUZZ_STRICT");
      return v && *v && std::string_view(v) != "0";
   }();
   return s;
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
   if (!strict()) {
      for (KnownFault const& k : knownFaults()) {
         if (std::string_view(k.invariant) != invariant) continue;
         if (detail.find(k.seen) == std::string_view::npos) continue;
         static std::set<KnownFault const*> told;
         if (told.insert(&k).second) {
            std::string const what = std::string("tolerated while it is open (") + k.fault +
                                     "; HWFUZZ_STRICT=1 makes it fatal)";
            report(what.c_str(), invariant, detail);
         }
         return;
      }
   }
   report("invariant broken", invariant, detail);
   std::fflush(stderr);
   std::abort();
}

InternalErrors::InternalErrors() {
   static thread_local std::vector<std::string> messages;
   messages.clear();
   collecting = &messages;
   Zel::internalExceptionHookIs(collect);
}

InternalErrors::~InternalErrors() {
   Zel::internalExceptionHookIs(nullptr);
   collecting = nullptr;
}

std::vector<std::string> const& InternalErrors::messages() const { return *collecting; }

void InternalErrors::clear() { collecting->clear(); }

}  // namespace hwfuzz
