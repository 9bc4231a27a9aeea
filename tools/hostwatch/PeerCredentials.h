// Who may write to what a publisher serves: the users and groups named by `--writers`, checked
// against the kernel's word on the peer of each connection (SO_PEERCRED), never against
// anything the peer says.
//
// The rule: no one may write unless named. A peer is a writer when its user is named, or when its
// process's group or one of the groups its user belongs to is; a connection whose peer cannot be
// told (not a Unix socket) is read-only.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace HostwatchTool {

class Writers {
public:
   // A user or a group of this system, by name (users first) or, for a user, by number. A
   // UsageError naming `--writers` when there is none of that name.
   void writerIs(std::string const& name);
   bool empty() const { return users_.empty() && groups_.empty(); }

   bool allows(uid_t uid, gid_t gid) const;
   // The peer of the connected Unix socket `fd`.
   bool allowsPeerOf(int fd) const;

   std::vector<uid_t> const& users() const { return users_; }
   std::vector<gid_t> const& groups() const { return groups_; }

private:
   std::vector<uid_t> users_;
   std::vector<gid_t> groups_;
};

}  // namespace HostwatchTool
