// Zel::TraceHandle: a named channel for diagnostic messages of a library or a subsystem
// ("RootPathBase::Zel").
//
// A handle has a level: 0 is off, and a message of level n (from 1, the most important) goes out
// when n is at most the handle's level. Levels are set only through this interface: a program
// sets the level of every handle of a name, including handles made later (levelIs by name), or
// of one handle. Messages that go out reach the process's sink; without a sink they are dropped,
// so a library may trace freely.
//
// The rule: a handle registers itself by name while it lives; keep it at a fixed place (a static
// or a member), since copying and moving it is not allowed.
#pragma once

#include <Zel/String8.h>

#include <atomic>
#include <functional>

namespace Zel {

class TraceHandle {
public:
   using Sink = std::function<void(TraceHandle const& handle, unsigned level, String8 const& msg)>;

   // `enabled` starts the handle at level 1 instead of 0, unless the program has set a level for
   // `name` already; that setting wins.
   TraceHandle(Name name, bool enabled);
   ~TraceHandle();
   TraceHandle(TraceHandle const&) = delete;
   TraceHandle& operator=(TraceHandle const&) = delete;

   Name const& name() const { return name_; }
   unsigned level() const { return level_.load(std::memory_order_relaxed); }
   void levelIs(unsigned level) { level_.store(level, std::memory_order_relaxed); }
   bool isEnabled(unsigned level) const {
      unsigned l = this->level();
      return l != 0 && level <= l;
   }

   // Hands `msg` to the sink when level `level` is enabled.
   void trace(unsigned level, String8 const& msg) const;

   // Sets the level of every live handle named `name` and of those made later.
   static void levelIs(Name const& name, unsigned level);
   // Installs the process's sink; an empty one drops messages again. Thread-safe.
   static void sinkIs(Sink sink);

private:
   Name name_;
   std::atomic<unsigned> level_{0};
};

}  // namespace Zel
