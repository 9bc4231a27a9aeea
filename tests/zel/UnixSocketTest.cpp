// The Unix socket's file: whose it is, who may connect, and who may take its path. A live socket is
// never taken over (even one this user may not connect to), a listener removes only the file it
// made, mode and group are there before the socket can be reached, and the process's umask is
// never touched, whatever threads open listeners at once.
#include <Zel/UnixSocket.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "zel/RangeErrorOf.h"
#include "zel/TempDir.h"

namespace Zel {
namespace {

using Testing::TempDir;

struct stat statOf(String8 const& path) {
   struct stat st {};
   EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
   return st;
}

bool connects(String8 const& path) {
   try {
      unixSocketConnect(path, {});
      return true;
   } catch (RangeException const&) {
      return false;
   }
}

// Runs `f` in a child process as a user who is not this one: as `nobody` when we are root,
// else as ourselves, `f` then meeting a socket that refuses us through its mode. The child's
// exit status: 0 when `f` returned true.
int asAnotherUser(std::function<bool()> const& f) {
   pid_t const pid = ::fork();
   if (pid == 0) {
      if (::geteuid() == 0) {
         passwd const* nobody = ::getpwnam("nobody");
         if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
             ::setuid(nobody->pw_uid) != 0) {
            ::_exit(3);
         }
      }
      ::_exit(f() ? 0 : 1);
   }
   int status = 0;
   ::waitpid(pid, &status, 0);
   return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
}

// A live socket that another user may not connect to: the mode keeps them out, and as root the
// other user is `nobody` (root is never refused by a mode).
struct ForeignLiveSocket {
   explicit ForeignLiveSocket(TempDir const& tmp)
       : path(tmp.path("live")),
         listener(UnixSocketListener::listenerIs(path, ::geteuid() == 0 ? 0600 : 0)) {
      // Anyone may add and remove names in the directory: only the socket's mode stands in
      // the way.
      ::chmod(tmp.dir().c_str(), 0777);
   }
   String8 path;
   Ptr<UnixSocketListener> listener;
};

TEST(UnixSocket, ALiveSocketThatRefusesThisUserIsNeverTakenOver) {
   TempDir tmp;
   ForeignLiveSocket live(tmp);
   struct stat const before = statOf(live.path);
   int const status = asAnotherUser([&] {
      try {
         UnixSocketListener::listenerIs(live.path);
         return false;  // it took the path
      } catch (UnixSocketException const& e) {
         return std::string(e.what()).find("cannot be told") != std::string::npos &&
                e.error() == EACCES;
      }
   });
   EXPECT_EQ(status, 0) << "the second listener did not refuse with the reason";
   struct stat const after = statOf(live.path);
   EXPECT_EQ(after.st_ino, before.st_ino) << "the live socket's file was replaced";
   if (::geteuid() != 0) ::chmod(live.path.c_str(), 0600);
   EXPECT_TRUE(connects(live.path)) << "the live listener was cut off";
}

TEST(UnixSocket, AConnectThatIsRefusedByTheModeSaysWhoseTheSocketIsAndWhoMayConnect) {
   TempDir tmp;
   ForeignLiveSocket live(tmp);
   struct stat const st = statOf(live.path);
   std::string const owner = ::getpwuid(st.st_uid)->pw_name;
   std::string const group = ::getgrgid(st.st_gid)->gr_name;
   char mode[8];
   std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
   std::string const expected = "cannot connect to " + live.path.stdString() +
                                ": permission denied: the socket is " + mode + " " + owner + ":" +
                                group + "; ask its owner, or run as a member of " + group;
   // The child reports what it was told through a file it may write.
   std::string const report = tmp.dir() + "/report";
   int const status = asAnotherUser([&] {
      try {
         unixSocketConnect(live.path, {});
      } catch (UnixSocketException const& e) {
         std::ofstream(report) << e.what();
         return e.error() == EACCES;
      }
      return false;
   });
   EXPECT_EQ(status, 0);
   std::ifstream in(report);
   std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
   EXPECT_EQ(said, expected);
}

TEST(UnixSocket, WhatIsAtThePathDecidesWhetherAListenerMayTakeIt) {
   TempDir tmp;
   // A leftover: a socket file nobody listens on any more.
   String8 const leftover = tmp.path("leftover");
   {
      int const fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::memcpy(a.sun_path, leftover.data(), leftover.size());
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ::close(fd);
   }
   auto taken = UnixSocketListener::listenerIs(leftover);
   EXPECT_TRUE(connects(leftover)) << "a leftover socket is replaced";

   EXPECT_NE(rangeMessageOf([&] { UnixSocketListener::listenerIs(leftover); })
                 .find("another process listens there"),
             std::string::npos);
   String8 const file = tmp.path("file");
   std::ofstream(file.stdString()) << "x";
   EXPECT_NE(rangeMessageOf([&] { UnixSocketListener::listenerIs(file); })
                 .find("it exists and is not a socket"),
             std::string::npos);
   EXPECT_NE(rangeMessageOf([&] { UnixSocketListener::listenerIs(tmp.path("m"), 01777); })
                 .find("not a set of permission bits"),
             std::string::npos);
   // Nothing is left behind by the listeners that failed.
   std::vector<std::string> names;
   for (auto const& e : std::filesystem::directory_iterator(tmp.dir())) {
      names.push_back(e.path().filename().string());
   }
   std::sort(names.begin(), names.end());
   EXPECT_EQ(names, (std::vector<std::string>{"file", "leftover"}));
}

// The path of a listener that lost its file to another one is the other's now.
TEST(UnixSocket, AListenerRemovesOnlyTheFileItMade) {
   TempDir tmp;
   String8 const path = tmp.path("s");
   auto first = UnixSocketListener::listenerIs(path);
   ASSERT_EQ(::rename(path.c_str(), tmp.path("moved").c_str()), 0);
   auto second = UnixSocketListener::listenerIs(path);
   first = nullptr;
   EXPECT_TRUE(connects(path)) << "the first listener removed the second one's socket";
   second = nullptr;
   EXPECT_NE(::access(path.c_str(), F_OK), 0) << "a listener left its own file behind";
}

TEST(UnixSocket, ModeAndGroupAreSetBeforeTheSocketIsAtItsPath) {
   TempDir tmp;
   // A group this process may give its files to: another one when root.
   gid_t const group = ::geteuid() == 0 ? 65534 : ::getegid();
   String8 const path = tmp.path("s");
   std::atomic<bool> done{false};
   std::atomic<int> seen{0}, wrong{0};
   // Watches the path the whole time: the socket must never be there with another mode or
   // group, even for an instant.
   std::thread watcher([&] {
      while (!done) {
         struct stat st {};
         if (::lstat(path.c_str(), &st) != 0) continue;
         ++seen;
         if ((st.st_mode & 07777) != 0640 || st.st_gid != group) ++wrong;
      }
   });
   for (int i = 0; i < 300; ++i) UnixSocketListener::listenerIs(path, 0640, group);
   done = true;
   watcher.join();
   EXPECT_GT(seen.load(), 0) << "the watcher never saw the socket: the test proves nothing";
   EXPECT_EQ(wrong.load(), 0);
}

// A socket path so long that a directory beside it could not hold a socket name that fits an
// address: the listener binds through the directory's descriptor instead.
TEST(UnixSocket, AListenerWorksAtTheLongestPathAnAddressHolds) {
   TempDir tmp;
   std::string dir = tmp.dir() + "/";
   dir += std::string(sizeof(sockaddr_un{}.sun_path) - 3 - dir.size(), 'd');
   ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
   String8 const path(dir + "/s");
   ASSERT_EQ(path.size(), sizeof(sockaddr_un{}.sun_path) - 1);
   auto l = UnixSocketListener::listenerIs(path, 0600);
   EXPECT_TRUE(connects(path));
   EXPECT_EQ(statOf(path).st_mode & 07777, 0600u);
}

// Reads the process's umask without changing it.
mode_t currentUmask() {
   std::ifstream status("/proc/self/status");
   for (std::string line; std::getline(status, line);) {
      if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
   }
   ADD_FAILURE() << "no Umask line in /proc/self/status";
   return 0;
}

TEST(UnixSocket, ThreadsOpeningListenersAtOnceNeverChangeTheUmask) {
   TempDir tmp;
   mode_t const chosen = 022;
   mode_t const saved = ::umask(chosen);
   std::atomic<bool> done{false};
   std::atomic<int> samples{0}, changed{0};
   std::thread sampler([&] {
      while (!done) {
         if (currentUmask() != chosen) ++changed;
         ++samples;
      }
   });
   std::vector<std::thread> openers;
   std::atomic<int> badModes{0};
   for (int t = 0; t < 4; ++t) {
      openers.emplace_back([&, t] {
         for (int i = 0; i < 100; ++i) {
            String8 const path = tmp.path(std::to_string(t) + "-" + std::to_string(i));
            auto l = UnixSocketListener::listenerIs(path);
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0 || (st.st_mode & 07777) != 0600) ++badModes;
         }
      });
   }
   for (auto& t : openers) t.join();
   done = true;
   sampler.join();
   mode_t const after = ::umask(saved);
   EXPECT_EQ(after, chosen) << "the process was left with a umask it never chose";
   EXPECT_EQ(changed.load(), 0) << "of " << samples.load() << " samples";
   EXPECT_EQ(badModes.load(), 0);
}

}  // namespace
}  // namespace Zel
