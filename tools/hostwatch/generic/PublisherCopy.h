// The publisher's tree as the generic commands see it: the status library loaded (so that the
// runtime knows its types), one connection to the publisher, the full copy it sends, and entity
// references read in the directory where the copy is mounted.
//
// The rule: the command knows no status type at compile time. It reaches the copy only through
// entity references, generic interfaces and type descriptors; the runtime learns the types from
// the libraries loaded here.
#pragma once

#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/GenericIf.h>

#include <memory>
#include <string>
#include <vector>

#include "Subscription.h"
#include "generic/GenericOptions.h"

namespace HostwatchTool {

// Loads the libraries that describe the publisher's types. Throws a Failure.
void loadTypeLibraries(std::vector<std::string> const& libraries);

// Reads `ref` (the whole text) under `mounts` as the reference of a live entity; a UsageError
// that quotes it and says why when it names none.
Zel::Ptr<Zel::GenericIf> entityOf(Zel::Dir& mounts, std::string const& ref, bool isConst);

class PublisherCopy {
public:
   // Connects and waits for the whole copy, as awaitFullCopy() says.
   explicit PublisherCopy(ConnectOptions const& connect);
   ~PublisherCopy();

   Zel::ActivityLoop& loop() { return loop_; }
   Subscription& subscription() { return *sub_; }
   Zel::Dir& mounts() { return *mounts_; }
   // The publisher's socket path or HOST:PORT, as messages name it.
   std::string const& where() const { return where_; }
   Zel::Ptr<Zel::GenericIf> entity(std::string const& ref, bool isConst) {
      return entityOf(*mounts_, ref, isConst);
   }

private:
   std::string where_;
   Zel::ActivityLoop loop_;
   Zel::Ptr<Zel::Dir> mounts_;
   std::unique_ptr<Subscription> sub_;
};

}  // namespace HostwatchTool
