// Zel::NboAttrLog: the attribute log, the byte stream in which processes send each other the
// state of their entities, as messages in network byte order.
//
// Include this header for the whole codec: the message header, the writer (Out) with its
// encoders, the reader (In) and the numbers of the wire. docs/attribute-log.md gives the wire
// byte by byte.
#pragma once

#include <Zel/MsgHeader.h>
#include <Zel/NboAttrLogIn.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/NboAttrLogWire.h>
#include <Zel/StreamBogon.h>
