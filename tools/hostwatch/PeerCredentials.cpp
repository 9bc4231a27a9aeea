/*
 * Resolves names to numeric user and group ids once, when they are added, and later compares those
 * ids with the ones the kernel reports for a connected peer. The group membership of a peer's user
 * is looked up afresh at each check that no named user settles, so a change in the group database
 * counts without a restart.
 */
#include "PeerCredentials.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>

#include "ToolError.h"

namespace HostwatchTool {

namespace {

// The strings of the returned entry point into `buf`, so the caller must keep that alive while it
// reads them.
std::optional<passwd> userOf(char const* name, std::string& buf) {
   passwd pw{}, *found = nullptr;
   if (::getpwnam_r(name, &pw, buf.data(), buf.size(), &found) == 0 && found) return pw;
   return std::nullopt;
}

// The groups `uid` belongs to, its primary group included; none for a user the system does not
// know.
std::vector<gid_t> groupsOfUser(uid_t uid) {
   std::string buf(16384, '\0');
   passwd pw{}, *found = nullptr;
   if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return {};
   std::vector<gid_t> groups(64);
   int n = static_cast<int>(groups.size());
   // When 64 entries are too few, the call fails and sets `n` to the number needed, so the second
   // try has room; if that fails too, the primary group alone is returned.
   if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) {
      groups.resize(static_cast<std::size_t>(n));
      if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) return {pw.pw_gid};
   }
   groups.resize(static_cast<std::size_t>(n));
   return groups;
}

}  // namespace

void Writers::writerIs(std::string const& name) {
   std::string buf(16384, '\0');
   if (!name.empty()) {
      if (auto pw = userOf(name.c_str(), buf)) {
         users_.push_back(pw->pw_uid);
         return;
      }
      group gr{}, *found = nullptr;
      if (::getgrnam_r(name.c_str(), &gr, buf.data(), buf.size(), &found) == 0 && found) {
         groups_.push_back(gr.gr_gid);
         return;
      }
      // Numbers come last, so a user or group whose name is all digits wins over the user id with
      // that number.
      uid_t uid = 0;
      char const* const end = name.data() + name.size();
      auto const [p, ec] = std::from_chars(name.data(), end, uid);
      // The id -1 is refused since system calls use it to mean "no id".
      if (ec == std::errc() && p == end && uid != static_cast<uid_t>(-1)) {
         users_.push_back(uid);
         return;
      }
   }
   throw UsageError("option '--writers' takes a user or a group of this system, not '" + name +
                    "'");
}

bool Writers::allows(uid_t uid, gid_t gid) const {
   if (std::find(users_.begin(), users_.end(), uid) != users_.end()) return true;
   if (groups_.empty()) return false;
   std::vector<gid_t> theirs = groupsOfUser(uid);
   // The process may run under a group that the database does not list for its user, so its own is
   // added.
   theirs.push_back(gid);
   return std::any_of(theirs.begin(), theirs.end(), [&](gid_t g) {
      return std::find(groups_.begin(), groups_.end(), g) != groups_.end();
   });
}

bool Writers::allowsPeerOf(int fd) const {
   if (empty() || fd < 0) return false;
   ucred cred{};
   socklen_t length = sizeof cred;
   if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
   return allows(cred.uid, cred.gid);
}

}  // namespace HostwatchTool
