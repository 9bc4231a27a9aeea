// What happens when the shared object is loaded: the trace handle, the five type nodes, the
// attribute handles of the stream adapters, and the namespace's description.
#include "introspection/TypeDescriptors.h"

#include <Hostwatch/Introspection.h>
#include <Zel/TraceHandle.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelAttrTable.h>

namespace Hostwatch {

namespace {

// For the runtime's loader and tools: the full names of the types this object defines, each
// NUL-terminated (the literal's own terminator ends the last one).
[[gnu::used, gnu::section(".zel.type")]] char const zelTypeNames[] =
    "Hostwatch::MacEvent\0Hostwatch::GeneralStatus\0Hostwatch::IntfStatus\0"
    "Hostwatch::FdbStatus\0Hostwatch::Status";

// The attributes whose handles the stream adapters use, in look-up order per type.
struct HandleRow {
   // The full type name, spelled as in LoadTime's nodes, since rows are matched to types by this
   // text.
   char const* type;
   char const* attr;
};

// The comma is part of each expansion, so the row after the counters follows without a separator.
#define HOSTWATCH_HANDLE(name, Name, id, width, inc, bit) {"Hostwatch::GeneralStatus", #name},
HandleRow const handleRows[] = {
    {"Hostwatch::GeneralStatus", "isNondestructing"},
    {"Hostwatch::GeneralStatus", "zelNboAttrLogSaForMsgChannel"},
    {"Hostwatch::GeneralStatus", "zelHasAttrLogInterface"},
    HOSTWATCH_COUNTER_ATTRS(HOSTWATCH_HANDLE){"Hostwatch::GeneralStatus", "macEventLog"},
    {"Hostwatch::GeneralStatus", "logFirst"},
    {"Hostwatch::GeneralStatus", "logLast"},
    {"Hostwatch::GeneralStatus", "logMax"},
    {"Hostwatch::GeneralStatus", "version"},
    {"Hostwatch::IntfStatus", "zelNboAttrLogSaForMsgChannel"},
    {"Hostwatch::IntfStatus", "zelHasAttrLogInterface"},
    {"Hostwatch::IntfStatus", "intfId"},
    {"Hostwatch::IntfStatus", "fwkKey"},
    {"Hostwatch::FdbStatus", "zelNboAttrLogSaForMsgChannel"},
    {"Hostwatch::FdbStatus", "zelHasAttrLogInterface"},
    {"Hostwatch::FdbStatus", "fid"},
    {"Hostwatch::FdbStatus", "fwkKey"},
    {"Hostwatch::Status", "zelNboAttrLogSaForMsgChannel"},
    {"Hostwatch::Status", "zelHasAttrLogInterface"},
    {"Hostwatch::Status", "intfStatus"},
    {"Hostwatch::Status", "fdbStatus"},
};
#undef HOSTWATCH_HANDLE

constexpr std::size_t handleCount = sizeof handleRows / sizeof handleRows[0];
// Parallel to handleRows: handles[i] belongs to row i, so attributeHandle can search the one and
// answer from the other.
Zel::Ptr<Zel::ZelAttr> handles[handleCount];

Zel::TraceHandle* libraryTrace = nullptr;

// Fills only the rows of the named type and leaves the others alone. The type must not be null.
void lookUpHandles(char const* typeName, Zel::ZelType const* type) {
   for (std::size_t i = 0; i < handleCount; ++i) {
      // Going through Zel::Name compares the text; two plain char pointers would compare
      // addresses.
      if (Zel::Name(handleRows[i].type) == typeName) {
         handles[i] = type->attrTable()->attr(handleRows[i].attr);
      }
   }
}

// Set once all five nodes are in place, so that a repeated look-up before then does nothing.
bool loaded = false;

// Its work is done during static initialisation. Objects in one source are initialised in the
// order of their definitions, so loadTime must stay below handles; above them, the handles it
// stores could be lost when the array is initialised.
struct LoadTime {
   LoadTime() {
      libraryTrace = new Zel::TraceHandle("RootPathBase::Zel", false);
      struct Node {
         char const* name;
         Zel::ZelType* (*fwkType)();
         bool isEntity;
      };
      Node const nodes[] = {
          {"Hostwatch::MacEvent", &MacEvent::_fwkType, false},
          {"Hostwatch::GeneralStatus", &GeneralStatus::_fwkType, true},
          {"Hostwatch::IntfStatus", &IntfStatus::_fwkType, true},
          {"Hostwatch::FdbStatus", &FdbStatus::_fwkType, true},
          {"Hostwatch::Status", &Status::_fwkType, true},
      };
      for (Node const& n : nodes) {
         Zel::ZelType* type = n.fwkType();
         Zel::ZelType::typeNodeIs(type, n.name);
         // MacEvent is a value type without rows in handleRows, so it has nothing to look up.
         if (n.isEntity) lookUpHandles(n.name, type);
      }
      loaded = true;
      describeNamespace();
   }
} const loadTime;

}  // namespace

void lookUpAttributeHandlesAgain() {
   if (!loaded) return;
   for (char const* name : {"Hostwatch::GeneralStatus", "Hostwatch::IntfStatus",
                            "Hostwatch::FdbStatus", "Hostwatch::Status"}) {
      // The type is fetched by name, so the handles come from whatever node is registered under it
      // at the time of the call.
      lookUpHandles(name, Zel::ZelType::typeNode(name));
   }
}

// Gives null for a pair that is not in handleRows, such as any attribute of MacEvent. The pointer
// is borrowed from handles, and a later look-up may replace the reference behind it.
Zel::ZelAttr* attributeHandle(Zel::Name const& typeFullName, Zel::Name const& attrName) {
   for (std::size_t i = 0; i < handleCount; ++i) {
      if (typeFullName == handleRows[i].type && attrName == handleRows[i].attr) {
         return handles[i].ptr();
      }
   }
   return nullptr;
}

// Valid only after LoadTime has run, since the pointer is null until then.
Zel::TraceHandle& traceHandle() { return *libraryTrace; }

}  // namespace Hostwatch
