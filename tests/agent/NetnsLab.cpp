/*
 * Builds throwaway network namespaces by running ip commands through the shell, and sends raw
 * frames inside them. tryRun() runs every command, and run() turns a non-zero status into an
 * exception. A lab records each namespace it makes, and its destructor deletes them in reverse
 * order. Code that must act inside a namespace goes through inNetns(), which sendFrames() uses
 * too, so the caller's own thread never changes namespace.
 */
#include "agent/NetnsLab.h"

#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

namespace AgentTest {

namespace {

// Shared by all labs of the process and atomic, so labs made on different threads still get
// different names.
std::atomic<unsigned> labs{0};

}  // namespace

std::pair<std::string, int> NetnsLab::tryRun(std::string const& command) {
   std::string out;
   FILE* p = ::popen((command + " 2>&1").c_str(), "r");
   if (!p) return {"cannot run: " + command, -1};
   char buf[4096];
   // Reads to the end of the output first, because pclose() closes the pipe and a command still
   // writing would then be ended by SIGPIPE.
   for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
   int const status = ::pclose(p);
   // A shell ended by a signal has no exit status and gives -1, which run() treats as a failure
   // like any other.
   return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string NetnsLab::run(std::string const& command) {
   auto [out, status] = tryRun(command);
   if (status != 0) throw std::runtime_error("'" + command + "' failed: " + out);
   return out;
}

std::optional<std::string> NetnsLab::unavailable() {
   // Probed once per process, at the first call; later calls return the kept answer.
   static std::optional<std::string> const why = []() -> std::optional<std::string> {
      if (::geteuid() != 0) return "needs root, to make network namespaces and bridges";
      if (tryRun("ip -V").second != 0) return "needs the ip command (iproute2)";
      std::string const probe = "hwprobe" + std::to_string(::getpid());
      auto const [out, status] =
          tryRun("ip netns add " + probe + " && ip -n " + probe + " link add br0 type bridge");
      // Runs even when the probe failed, since the namespace may exist although the bridge could
      // not be made.
      tryRun("ip netns del " + probe);
      if (status != 0) return "cannot make a namespace with a bridge here: " + out;
      return std::nullopt;
   }();
   return why;
}

// The first lab of process 1234 gets the prefix "hwa1234x0", and its netns("a") is "hwa1234x0-a".
NetnsLab::NetnsLab()
    : prefix_("hwa" + std::to_string(::getpid()) + "x" + std::to_string(labs++)) {}

NetnsLab::~NetnsLab() {
   // Uses tryRun() because an exception leaving a destructor would end the program.
   for (auto it = made_.rbegin(); it != made_.rend(); ++it) tryRun("ip netns del " + *it);
}

std::string NetnsLab::netns(std::string const& role) {
   std::string const name = prefix_ + "-" + role;
   run("ip netns add " + name);
   // Recorded before the steps below, which may throw, so that the destructor still deletes the
   // namespace.
   made_.push_back(name);
   run("ip netns exec " + name +
       " sh -c 'echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6 && "
       "echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6'");
   // The loopback interface of a new namespace starts out down.
   run("ip -n " + name + " link set lo up");
   return name;
}

void NetnsLab::inNetns(std::string const& ns, std::function<void()> const& f) {
   std::exception_ptr failed;
   // setns() moves only the calling thread, so a thread made for this call can enter the namespace
   // and end there. Capturing by reference is fine because join() comes before the return.
   std::thread t([&] {
      try {
         int const fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
         if (fd < 0) throw std::runtime_error("no namespace " + ns);
         int const r = ::setns(fd, CLONE_NEWNET);
         ::close(fd);
         if (r != 0) throw std::runtime_error("cannot enter " + ns + ": " + std::strerror(errno));
         f();
      } catch (...) {
         // An exception leaving a thread's function would end the program, so it is carried over
         // and thrown again in the caller.
         failed = std::current_exception();
      }
   });
   t.join();
   if (failed) std::rethrow_exception(failed);
}

std::string macText(std::uint64_t address) {
   // Six pairs of digits, five colons and the closing zero: 12 + 5 + 1 = 18.
   char text[18];
   std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x",
                 static_cast<unsigned>(address >> 40 & 0xff), static_cast<unsigned>(address >> 32 & 0xff),
                 static_cast<unsigned>(address >> 24 & 0xff), static_cast<unsigned>(address >> 16 & 0xff),
                 static_cast<unsigned>(address >> 8 & 0xff), static_cast<unsigned>(address & 0xff));
   return text;
}

void sendFrames(std::string const& ns, std::string const& ifname,
                std::vector<std::uint64_t> const& addresses, std::uint16_t vlan) {
   NetnsLab::inNetns(ns, [&] {
      // Made on the thread that is inside the namespace, since a socket belongs to the namespace
      // it was created in. Protocol 0 means that it receives nothing.
      int const s = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
      if (s < 0) throw std::runtime_error(std::string("packet socket: ") + std::strerror(errno));
      sockaddr_ll to{};
      to.sll_family = AF_PACKET;
      // An unknown name gives index 0, which no interface has, so the sendto() below fails and
      // throws.
      to.sll_ifindex = static_cast<int>(::if_nametoindex(ifname.c_str()));
      to.sll_halen = 6;
      std::memset(to.sll_addr, 0xff, 6);
      for (std::uint64_t a : addresses) {
         std::uint8_t frame[64] = {};
         std::memset(frame, 0xff, 6);  // to everyone
         for (int i = 0; i < 6; ++i) frame[6 + i] = static_cast<std::uint8_t>(a >> (40 - 8 * i));
         std::size_t at = 12;
         if (vlan != 0) {
            // The 802.1Q tag sits between the source address and the EtherType: VLAN 10 gives 81
            // 00 00 0a.
            frame[at++] = 0x81;
            frame[at++] = 0x00;
            frame[at++] = static_cast<std::uint8_t>(vlan >> 8);
            frame[at++] = static_cast<std::uint8_t>(vlan);
         }
         frame[at++] = 0x88;  // the local experimental EtherType: nobody answers it
         frame[at++] = 0xb5;
         if (::sendto(s, frame, sizeof frame, 0, reinterpret_cast<sockaddr const*>(&to),
                      sizeof to) != static_cast<ssize_t>(sizeof frame)) {
            // Kept before close(), which may change errno.
            int const e = errno;
            ::close(s);
            throw std::runtime_error("cannot send on " + ifname + ": " + std::strerror(e));
         }
      }
      ::close(s);
   });
}

}  // namespace AgentTest
