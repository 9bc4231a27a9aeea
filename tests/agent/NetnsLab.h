// Network namespaces, bridges and veth pairs that one test makes for itself, and takes down
// again whatever happens: the namespaces are named after the test process and a counter, so
// that tests running side by side (and other people's tests on the same machine) never meet,
// and deleting a namespace takes its interfaces with it (a veth pair goes with either end).
//
// The rule: a test that needs a lab first asks unavailable(), and skips with that reason when it
// says one (not root, no namespaces, no bridge support). Every command a lab runs must succeed,
// or the test fails with the command and what it printed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace AgentTest {

class NetnsLab {
public:
   // Why no lab can be had here, or nothing.
   static std::optional<std::string> unavailable();

   NetnsLab();
   ~NetnsLab();
   NetnsLab(NetnsLab const&) = delete;
   NetnsLab& operator=(NetnsLab const&) = delete;

   // A new namespace of this lab, with IPv6 off so that nothing in it sends frames on its own;
   // its full name.
   std::string netns(std::string const& role);
   // Runs a shell command; throws std::runtime_error with its output if it fails.
   static std::string run(std::string const& command);
   // The command's output and exit status, whatever they are.
   static std::pair<std::string, int> tryRun(std::string const& command);
   // Runs `f` on a thread that has entered namespace `ns`; what it starts (a process, a socket)
   // lives in that namespace.
   static void inNetns(std::string const& ns, std::function<void()> const& f);

private:
   std::string prefix_;
   std::vector<std::string> made_;
};

// Sends one Ethernet frame from each address, broadcast, out of interface `ifname` of
// namespace `ns`, tagged with `vlan` unless it is 0, so that a bridge behind it learns them.
void sendFrames(std::string const& ns, std::string const& ifname,
                std::vector<std::uint64_t> const& addresses, std::uint16_t vlan = 0);

// "02:aa:00:00:00:01" for 0x02aa00000001.
std::string macText(std::uint64_t address);

}  // namespace AgentTest
