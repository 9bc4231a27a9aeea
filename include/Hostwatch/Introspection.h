// How the status library makes itself known to the runtime.
//
// When the library is loaded it registers its five types under their full names
// ("Hostwatch::MacEvent", "Hostwatch::GeneralStatus", "Hostwatch::IntfStatus",
// "Hostwatch::FdbStatus", "Hostwatch::Status"), describes the namespace "Hostwatch" to the
// runtime's introspection reactor, which defines every attribute, and looks up the attribute
// handles its stream adapters use. The description runs once per process, and only while the
// reactor has an active handler: a program that loads the library with the reactor inactive gets
// the descriptors but no attributes until it calls describeNamespace() with a handler active.
#pragma once

#include <Zel/String8.h>

namespace Zel {
class ZelAttr;
class TraceHandle;
}  // namespace Zel

namespace Hostwatch {

// Describes the namespace to the introspection reactor; does nothing after it has succeeded.
void describeNamespace();

// The attribute handle looked up at load time for `attrName` of the type registered as
// `typeFullName`, or null when that type has no such attribute (or no handle is kept for it).
Zel::ZelAttr* attributeHandle(Zel::Name const& typeFullName, Zel::Name const& attrName);

// The library's one trace handle, "RootPathBase::Zel".
Zel::TraceHandle& traceHandle();

}  // namespace Hostwatch
