// What the TLS tests share: a directory of certificates made for the test (a CA that both sides
// trust, and the certificates it issues), contexts made from them, and a link of two TLS
// connections over a socketpair, both driven by one activity loop, the accepting side publishing
// a directory and the connecting side mounting what it is sent.
#pragma once

#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/StreamConnection.h>
#include <ZelTls/TlsContext.h>
#include <ZelTls/TlsTransport.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tlscerts/TestCertificates.h"
#include "zel/TempDir.h"

namespace TlsTest {

class Certificates {
public:
   Certificates()
       : ca(dir.dir(), "net"),
         publisher(ca.issue("publisher", {"publisher", {"localhost", "127.0.0.1"}})),
         subscriber(ca.issue("subscriber", {"collector", {"collector"}})) {}

   Zel::TlsFiles files(Issued const& i) const {
      return {i.certificate, i.key, ca.caFile()};
   }
   std::shared_ptr<Zel::TlsContext const> accepting(Issued const& i, double timeout = 10) const {
      Zel::TlsContext::Limits limits;
      limits.handshakeTimeout = timeout;
      return Zel::TlsContext::contextIs(Zel::TlsContext::Side::accepting, files(i), limits);
   }
   std::shared_ptr<Zel::TlsContext const> connecting(Issued const& i, double timeout = 10) const {
      Zel::TlsContext::Limits limits;
      limits.handshakeTimeout = timeout;
      return Zel::TlsContext::contextIs(Zel::TlsContext::Side::connecting, files(i), limits);
   }

   Zel::Testing::TempDir dir;
   CertificateAuthority ca;
   Issued publisher;
   Issued subscriber;
};

// Two connections over a socketpair: `pub` accepts and publishes `published`, `sub` connects,
// checking that the publisher's certificate is for `peerName`, and mounts into `mounts`.
struct TlsLink {
   TlsLink(std::shared_ptr<Zel::TlsContext const> pubContext,
           std::shared_ptr<Zel::TlsContext const> subContext, std::string const& peerName);
   // Runs the loop until both ends are closed, or in sync with nothing left to move, or `seconds`
   // pass.
   void settle(double seconds = 10);
   bool inSync() const;

   Zel::ActivityLoop loop;
   Zel::Ptr<Zel::Dir> published = Zel::Dir::dirIs("");
   Zel::Ptr<Zel::Dir> mounts = Zel::Dir::dirIs("");
   Zel::Ptr<Zel::StreamConnection> pub;
   Zel::Ptr<Zel::StreamConnection> sub;
   Zel::TlsTransport* pubTls = nullptr;
   Zel::TlsTransport* subTls = nullptr;
};

}  // namespace TlsTest
