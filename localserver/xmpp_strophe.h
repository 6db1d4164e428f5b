// The XMPP link of the Jabber transport over libstrophe: one thread per link runs the
// connection; commands from other threads are queued and sent from that thread.
#pragma once

#include <memory>

#include "localserver/xmpp_link.h"

// Starts signing the account in at once; the events report how it went.
std::unique_ptr<TXmppLink> StartStropheLink(const TXmppLinkConfig& config, TXmppLinkEvents events);
