// Our stream beside what a user would pick instead: Redis, in the state-table pattern of switch
// software, on a Unix socket, in the same run:
//   - BM_Peer_RedisEndToEnd: the single changes of BM_StreamEndToEnd, each an `HSET` of the field
//     in the entity's hash plus a `PUBLISH` of the change on the entity's channel, pipelined (the
//     commands handed to the socket every `flushEvery` changes, the replies of one such chunk
//     read while the next is written); a second process subscribed to the channel applies each
//     change into its own table and acknowledges each batch as ours does. The notice carries the
//     field and the value, so the subscriber needs no read back: the cheapest form for Redis.
//   - BM_Peer_RedisFullCopy: a copy of the same tree as BM_TreeResync (one hash per status, its
//     22 scalars and its four events as fields), by a pipelined `HGETALL` of every key into a
//     fresh table of the copying process.
//   - BM_StreamEndToEnd and BM_TreeResync, our two figures, as stream_bench runs them.
// The Redis server is whichever listens on the socket named by HOSTWATCH_REDIS_SOCKET
// (scripts/bench starts a private one); without it the peer benchmarks are skipped with that
// reason. Keys carry a prefix of this process, deleted afterwards.
#include <Hostwatch/GeneralStatusAttrs.h>
#include <Hostwatch/Status.h>

#include <benchmark/benchmark.h>
#include <hiredis/hiredis.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "StreamFixture.h"

namespace {

using namespace bench;

char const* redisSocket() { return std::getenv("HOSTWATCH_REDIS_SOCKET"); }

struct RedisFree {
   void operator()(redisContext* c) const { redisFree(c); }
};
using Redis = std::unique_ptr<redisContext, RedisFree>;

struct ReplyFree {
   void operator()(redisReply* r) const { freeReplyObject(r); }
};
using Reply = std::unique_ptr<redisReply, ReplyFree>;

// A connection to the server, or null with the reason in `why`.
Redis redisConnect(std::string& why) {
   char const* path = redisSocket();
   if (!path) {
      why = "HOSTWATCH_REDIS_SOCKET is not set (scripts/bench starts a private redis-server)";
      return nullptr;
   }
   Redis c(redisConnectUnix(path));
   if (!c || c->err) {
      why = std::string("cannot connect to Redis on ") + path + ": " + (c ? c->errstr : "no memory");
      return nullptr;
   }
   return c;
}

Reply nextReply(redisContext* c) {
   void* r = nullptr;
   if (redisGetReply(c, &r) != REDIS_OK) std::abort();
   return Reply(static_cast<redisReply*>(r));
}

void flushCommands(redisContext* c) {
   int done = 0;
   while (!done) {
      if (redisBufferWrite(c, &done) != REDIS_OK) std::abort();
   }
}

std::string const prefix = "hostwatch-bench:" + std::to_string(::getpid()) + ":";

// ---- single changes

using Table = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

// Subscribes to the entity's channel and applies each notice ("key field value") into its own
// table until the notice "quit"; acknowledges once subscribed and at each batch's last value.
// Its result is the number of changes it applied.
U64 redisSubscriber(std::string const& channel, int ack) {
   std::string why;
   Redis c = redisConnect(why);
   if (!c) return 0;
   Reply(static_cast<redisReply*>(redisCommand(c.get(), "SUBSCRIBE %b", channel.data(),
                                                channel.size())));
   sendAck(ack);
   Table table;
   U64 applied = 0;
   for (;;) {
      Reply r = nextReply(c.get());
      if (r->type != REDIS_REPLY_ARRAY || r->elements != 3) continue;
      redisReply const* msg = r->element[2];
      std::string_view const notice(msg->str, msg->len);
      if (notice == "quit") break;
      std::size_t const a = notice.find(' '), b = notice.find(' ', a + 1);
      if (a == notice.npos || b == notice.npos) std::abort();
      std::string_view const value = notice.substr(b + 1);
      table[std::string(notice.substr(0, a))][std::string(notice.substr(a + 1, b - a - 1))] =
          std::string(value);
      ++applied;
      if (std::strtoull(value.data(), nullptr, 10) % batch == 0) sendAck(ack);
   }
   return applied;
}

void BM_Peer_RedisEndToEnd(benchmark::State& state) {
   std::string why;
   Redis c = redisConnect(why);
   if (!c) {
      state.SkipWithError(why.c_str());
      return;
   }
   std::string const key = prefix + "sw";
   Child child = forkChild([&](int ack) { return redisSubscriber(key, ack); });
   child.awaitAck([] {});
   std::size_t pending = 0;  // replies owed by the server
   auto readReplies = [&](std::size_t leave) {
      for (; pending > leave; --pending) nextReply(c.get());
   };
   char notice[64];
   U32 v = 0;
   bool inFlight = false;
   for (auto _ : state) {
      for (U32 i = 0; i < batch; ++i) {
         ++v;
         redisAppendCommand(c.get(), "HSET %b learnedDynamicMacs %u", key.data(), key.size(), v);
         int const n = std::snprintf(notice, sizeof notice, "sw learnedDynamicMacs %u", v);
         redisAppendCommand(c.get(), "PUBLISH %b %b", key.data(), key.size(), notice,
                            std::size_t(n));
         pending += 2;
         if (v % flushEvery == 0) {
            flushCommands(c.get());
            readReplies(2 * flushEvery);
         }
      }
      if (inFlight) child.awaitAck([] {});
      inFlight = true;
   }
   child.awaitAck([] {});
   readReplies(0);
   Reply(static_cast<redisReply*>(redisCommand(c.get(), "PUBLISH %b quit", key.data(), key.size())));
   Reply(static_cast<redisReply*>(redisCommand(c.get(), "DEL %b", key.data(), key.size())));
   U64 const changes = static_cast<U64>(state.iterations()) * batch;
   state.SetItemsProcessed(static_cast<int64_t>(changes));
   state.counters["heard_per_change"] = double(child.finish()) / double(changes);
}
BENCHMARK(BM_Peer_RedisEndToEnd)->UseRealTime();

void BM_StreamEndToEnd(benchmark::State& state) { streamEndToEnd(state); }
BENCHMARK(BM_StreamEndToEnd)->UseRealTime();

// ---- a whole tree

// The hash of one status: its scalars by name, its events as the bytes of their fields.
void appendStatusHash(redisContext* c, std::string const& key, Hostwatch::GeneralStatus& s) {
   std::vector<std::string> args = {"HSET", key};
   auto field = [&](char const* name, std::string value) {
      args.emplace_back(name);
      args.push_back(std::move(value));
   };
   field("isNondestructing", s.isNondestructing() ? "1" : "0");
#define HOSTWATCH_FIELD(name, Name, id, width, inc, bit) field(#name, std::to_string(s.name()));
   HOSTWATCH_SCALAR_ATTRS(HOSTWATCH_FIELD)
#undef HOSTWATCH_FIELD
   for (U32 k = 0; k < eventsPerChild; ++k) {
      Hostwatch::MacEvent const e = s.macEventLog(k);
      std::string bytes(reinterpret_cast<char const*>(&e), sizeof e);
      field(("macEventLog:" + std::to_string(k)).c_str(), std::move(bytes));
   }
   std::vector<char const*> argv;
   std::vector<std::size_t> lengths;
   for (auto const& a : args) {
      argv.push_back(a.data());
      lengths.push_back(a.size());
   }
   redisAppendCommandArgv(c, int(argv.size()), argv.data(), lengths.data());
}

// Loads the tree of BM_TreeResync into the server; the keys.
std::vector<std::string> loadTree(redisContext* c) {
   auto sw = benchTree();
   std::vector<std::string> keys = {prefix + "sw"};
   appendStatusHash(c, keys.back(), *sw);
   for (auto it = sw->intfStatusIterator(); !it.done(); ++it) {
      keys.push_back(prefix + "sw:intf:" + std::string(it.key().name().c_str()));
      appendStatusHash(c, keys.back(), *it.memberPtr());
   }
   for (auto it = sw->fdbStatusIterator(); !it.done(); ++it) {
      keys.push_back(prefix + "sw:fdb:" + std::to_string(Zel::U16(it.key())));
      appendStatusHash(c, keys.back(), *it.memberPtr());
   }
   for (std::size_t i = 0; i < keys.size(); ++i) nextReply(c);
   return keys;
}

void BM_Peer_RedisFullCopy(benchmark::State& state) {
   std::string why;
   Redis c = redisConnect(why);
   if (!c) {
      state.SkipWithError(why.c_str());
      return;
   }
   std::vector<std::string> const keys = loadTree(c.get());
   constexpr std::size_t inFlight = 256;  // requests pipelined ahead of the replies read
   U64 fields = 0, bytes = 0;
   for (auto _ : state) {
      Table copy;
      std::size_t sent = 0, received = 0;
      while (received < keys.size()) {
         for (; sent < keys.size() && sent - received < inFlight; ++sent) {
            redisAppendCommand(c.get(), "HGETALL %b", keys[sent].data(), keys[sent].size());
         }
         Reply r = nextReply(c.get());
         auto& hash = copy[keys[received++]];
         for (std::size_t i = 0; i + 1 < r->elements; i += 2) {
            hash[std::string(r->element[i]->str, r->element[i]->len)] =
                std::string(r->element[i + 1]->str, r->element[i + 1]->len);
            bytes += r->element[i]->len + r->element[i + 1]->len;
         }
         fields += r->elements / 2;
      }
      benchmark::DoNotOptimize(copy);
   }
   for (auto const& k : keys) redisAppendCommand(c.get(), "DEL %b", k.data(), k.size());
   for (std::size_t i = 0; i < keys.size(); ++i) nextReply(c.get());
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * treeChildren);
   state.counters["fields_per_copy"] = double(fields) / double(state.iterations());
   state.counters["value_bytes_per_copy"] = double(bytes) / double(state.iterations());
}
BENCHMARK(BM_Peer_RedisFullCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TreeResync(benchmark::State& state) { treeResync(state); }
BENCHMARK(BM_TreeResync)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
