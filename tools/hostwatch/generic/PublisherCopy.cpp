/*
 * Loads type libraries, subscribes to a publisher and turns reference text into generic interfaces
 * on the mounted copy. The libraries have to be loaded before a PublisherCopy is made, because the
 * copy's types are known only through them. Once the constructor returns, the full copy has
 * arrived and entityOf can resolve references against it.
 */
#include "generic/PublisherCopy.h"

#include <Zel/EntityRef.h>
#include <Zel/Exception.h>
#include <Zel/ZelType.h>

#include "LibraryLoader.h"
#include "ToolError.h"

namespace HostwatchTool {

void loadTypeLibraries(std::vector<std::string> const& libraries) {
   for (std::string const& library : libraries) loadLibrary(library);
}

Zel::Ptr<Zel::GenericIf> entityOf(Zel::Dir& mounts, std::string const& ref, bool isConst) {
   Zel::String8 const text(ref);
   Zel::Ptr<Zel::PtrInterface> found;
   try {
      Zel::Expect expect(Zel::Exception::anyId);
      Zel::String8::IteratorConst it = text.begin();
      found = Zel::sequenceToValueOfPtr(it, text.end(), &mounts);
      // The parser stops where the reference ends, so the rest is checked here; both kinds of
      // error become the same UsageError.
      Zel::requireWholeText(text, it);
   } catch (Zel::Exception const& e) {
      throw UsageError("REF '" + ref + "' names no entity of the publisher: " +
                       e.message().stdString());
   }
   if (!found) throw UsageError("REF '" + ref + "' is the null reference, which names no entity");
   return Zel::ZelType::genericIf(found.ptr(), isConst);
}

PublisherCopy::PublisherCopy(ConnectOptions const& connect)
    : where_(connect.publisher.text()), mounts_(Zel::Dir::dirIs("")) {
   // The subscription uses the loop and the directory, so it is declared last in the class and
   // destroyed first.
   sub_ = subscribe(loop_, PublisherEndpoint(connect.publisher), mounts_);
   awaitFullCopy(loop_, *sub_, where_, connect.timeout);
}

PublisherCopy::~PublisherCopy() = default;

}  // namespace HostwatchTool
