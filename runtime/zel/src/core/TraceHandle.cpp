#include <Zel/TraceHandle.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Zel {

namespace {

struct TraceState {
   std::mutex mutex;
   std::multimap<std::string, TraceHandle*, std::less<>> handles;
   std::map<std::string, unsigned, std::less<>> levels;  // set by the program, by name
   std::shared_ptr<TraceHandle::Sink const> sink;
};

// Never destroyed: handles in other libraries' statics may be destroyed after this file's.
TraceState& state() {
   static TraceState* s = new TraceState;
   return *s;
}

}  // namespace

TraceHandle::TraceHandle(Name name, bool enabled) : name_(std::move(name)) {
   TraceState& s = state();
   std::lock_guard lock(s.mutex);
   auto it = s.levels.find(name_.view());
   level_.store(it != s.levels.end() ? it->second : (enabled ? 1u : 0u));
   s.handles.emplace(name_.stdString(), this);
}

TraceHandle::~TraceHandle() {
   TraceState& s = state();
   std::lock_guard lock(s.mutex);
   auto [first, last] = s.handles.equal_range(name_.view());
   for (auto it = first; it != last; ++it) {
      if (it->second == this) {
         s.handles.erase(it);
         break;
      }
   }
}

void TraceHandle::trace(unsigned level, String8 const& msg) const {
   if (!isEnabled(level)) return;
   std::shared_ptr<Sink const> sink;
   {
      TraceState& s = state();
      std::lock_guard lock(s.mutex);
      sink = s.sink;
   }
   // Called without the lock, so that a sink may trace or make handles itself.
   if (sink) (*sink)(*this, level, msg);
}

void TraceHandle::levelIs(Name const& name, unsigned level) {
   TraceState& s = state();
   std::lock_guard lock(s.mutex);
   s.levels[name.stdString()] = level;
   auto [first, last] = s.handles.equal_range(name.view());
   for (auto it = first; it != last; ++it) it->second->levelIs(level);
}

void TraceHandle::sinkIs(Sink sink) {
   TraceState& s = state();
   std::lock_guard lock(s.mutex);
   s.sink = sink ? std::make_shared<Sink const>(std::move(sink)) : nullptr;
}

}  // namespace Zel
