// Test notifiees that record what they hear, as (attribute id, key) pairs in one shared log, so a
// test can assert both what was announced and in which order across notifiees.
#pragma once

#include <Hostwatch/Status.h>

#include <functional>
#include <string>
#include <vector>

namespace hwtest {

struct Heard {
   std::string who;
   Zel::AttributeId id;
   std::string key;
   bool operator==(Heard const&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, Heard const& h) {
   return os << h.who << ":" << h.id << (h.key.empty() ? "" : "[" + h.key + "]");
}

using Log = std::vector<Heard>;

// Records every callback of a Status notifiee (and so of every GeneralStatus one).
template <class Base>
class Recorder : public Base {
public:
   Recorder(std::string who, Log* log) : who_(std::move(who)), log_(log) {}

   // Runs inside the next callback, once.
   std::function<void()> onNext;

   void onVersion() override { heard(280); }
   void onIsNondestructing() override { heard(6); }
#define HWTEST_CALLBACK(name, Name, id, width, inc, bit) \
   void on##Name() override { heard(id); }
   HOSTWATCH_COUNTER_ATTRS(HWTEST_CALLBACK)
#undef HWTEST_CALLBACK
   void onMacEventLog(Zel::U32 key) override { heard(276, std::to_string(key)); }
   void onLogFirst() override { heard(277); }
   void onLogLast() override { heard(278); }
   void onZeroReferences() override { heard(5); }
   void onNotificationException(Zel::AttributeId id) override {
      log_->push_back({who_, -1, std::to_string(id)});
      if (rethrow) throw std::runtime_error("from onNotificationException");
   }

   bool rethrow = false;

protected:
   void heard(Zel::AttributeId id, std::string key = {}) {
      log_->push_back({who_, id, std::move(key)});
      if (onNext) {
         auto f = std::move(onNext);
         onNext = nullptr;
         f();
      }
   }
   std::string who_;
   Log* log_;
};

class StatusRecorder : public Recorder<Hostwatch::Status::NotifieeConst> {
public:
   using Recorder::Recorder;
   void onIntfStatus(Linkos::IntfId key) override { heard(386, key.name().stdString()); }
   void onFdbStatus(Bridging::Fid key) override {
      heard(387, std::to_string(static_cast<Zel::U16>(key)));
   }
};

using GeneralRecorder = Recorder<Hostwatch::GeneralStatus::NotifieeConst>;

// Attaches and registers a new recorder on `entity`.
template <class R>
Zel::Ptr<R> listen(Zel::Ptr<Hostwatch::GeneralStatus> const& entity, std::string who, Log* log) {
   Zel::Ptr<R> r(new R(std::move(who), log));
   r->notifierIs(entity);
   r->isRegisteredNotifieeIs(true);
   return r;
}

}  // namespace hwtest
