#include "status/ShowCommand.h"

#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>

#include <chrono>
#include <optional>
#include <ostream>

#include "ToolError.h"
#include "status/StatusOptions.h"
#include "status/Subscription.h"
#include "status/TreeJson.h"
#include "status/TreeText.h"

namespace HostwatchTool {

namespace {

using Clock = std::chrono::steady_clock;

std::string secondsText(double s) {
   std::string t = std::to_string(s);
   t.erase(t.find_last_not_of('0') + 1);
   if (t.back() == '.') t.pop_back();
   return t + " s";
}

}  // namespace

int runShow(std::vector<std::string> const& args, std::ostream& out, std::ostream&) {
   ShowOptions const o = parseShowOptions(args);
   if (o.help) {
      out << showUsage;
      return exitSuccess;
   }
   Zel::ActivityLoop loop;
   Zel::Ptr<Zel::Dir> const mounts = Zel::Dir::dirIs("");
   PublisherEndpoint const publisher(o.publisher);
   std::string const where = publisher.text();
   std::optional<Subscription> connected;
   try {
      connected.emplace(loop, publisher, mounts);
   } catch (SocketAccessDenied const&) {
      throw;  // it says who may connect; nobody needs to start a publisher
   } catch (Failure const& e) {
      throw Failure(std::string(e.what()) + "; is `hostwatch publish " +
                    o.publisher.servedBy() + "` running?");
   }
   Subscription& sub = *connected;
   auto const deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(o.timeout));
   std::string const peer = "the publisher on " + where;
   while (sub.isOpen() && !sub.inSync()) {
      auto const left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
         throw Failure(peer + " sent no full copy of its status within " + secondsText(o.timeout) +
                       "; is it a hostwatch publisher? (--timeout "
                       "gives it longer)");
      }
      loop.runOnce(static_cast<int>(std::min<long long>(left.count() + 1, 100)));
   }
   if (sub.peerUnreadable()) {
      throw Failure("the peer on " + where +
                    " is not a hostwatch publisher: " + sub.closeReason());
   }
   if (!sub.isOpen()) {
      throw Failure(peer + " went away before it sent a full copy: " + sub.closeReason());
   }
   if (sub.messagesRefused() > 0) {
      throw Failure(peer + " sent " + std::to_string(sub.messagesRefused()) +
                    " messages that could not be applied, so the copy is not whole (the last: " +
                    sub.lastRefusal() + ")");
   }
   Hostwatch::GeneralStatus const* copy = mountedStatus(*mounts);
   if (!copy) throw Failure(peer + " serves no hostwatch status");
   out << (o.json ? renderTreeJson(*copy, {o.selection, o.compact})
                  : renderTreeText(*copy, {o.selection, o.zone}));
   return exitSuccess;
}

}  // namespace HostwatchTool
