// The local server: listener(s) on ADDR:PORT (and an alternative port whose connections start
// with the tunnel tag), one session thread per client with the server's side of the key
// exchange and the encrypted phase. Usable in-process by tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "localserver/jabber_bridge.h"
#include "localserver/signin.h"
#include "localserver/udp_services.h"

class THttpRelayServer;

// What mcChannelReady announces.
struct TChannelReadyInfo {
    uint8_t NewestMajor = 0, NewestMinor = 0, NewestRelease = 0;
    uint16_t NewestBuild = 0;
    std::vector<std::string> DownloadUrls;  // 8-bit text, no bytes 0x00 or 0xFF
    std::string RelayAddress;               // 8-bit text, no byte 0xFF
    uint8_t VoiceQuality = 3;               // 1 to 5
    bool RegisterAlt = false;               // byte 1 = 42: registrations use mcRegisterAlt
};
// The mcChannelReady payload for info.
std::vector<uint8_t> BuildChannelReady(const TChannelReadyInfo& info);

struct LocalServerOptions {
    std::string ListenAddress = "127.0.0.1";
    uint16_t Port = 38963;  // 0 = a free port (see LocalServer::port())
    int AltPort = -1;       // -1 none; 0 = a free port; connections there start with the tag
    std::string DataDir;    // empty = DefaultDataDir()
    int KeyBits = 2048;     // RSA modulus size, multiple of 8, 512 to 8192
    TChannelReadyInfo Ready;

    int HandshakeTimeoutMs = 60000;  // hello, tag and key answer must arrive within this
    int FrameTimeoutMs = 60000;      // a payload must follow its header within this
    int IdleTimeoutMs = 130000;      // an encrypted session silent this long is dropped
    int PingIntervalMs = 60000;      // mcPing in the encrypted phase; 0 = never
    // Connections that have not signed in: they must sign in within SignInTimeoutMs (a
    // sign-in frame restarts it, keep-alives do not); at most MaxUnsignedPerAddress of them
    // from one address and MaxUnsigned in all. Signed-in users count against SignIn.MaxUsers.
    int SignInTimeoutMs = 60000;
    int MaxUnsignedPerAddress = 8;
    int MaxUnsigned = 512;
    // The NAT class that mcNatInfo reports after each sign-in (1: no hindrance, no warning).
    uint8_t NatClass = 1;
    // Forced: NatClass at sign-in; Observed: what the UDP NAT test shows; Silent: no class.
    TNatReport NatReport = TNatReport::Forced;
    // UDP services (rendezvous, NAT test) on ListenAddress; off unless asked for.
    bool Udp = false;
    TUdpServiceConfig UdpConfig;  // its Address and Report follow ListenAddress and NatReport
    // TCP voice relay on ListenAddress; off unless asked for. 0 = a free port.
    bool VoiceRelay = false;
    uint16_t VoiceRelayPort = 38962;
    // HTTP relay of transfers on ListenAddress: -1 none, 0 a free port. Its URL becomes the
    // relay address of mcChannelReady when that is empty.
    int HttpRelayPort = -1;

    // The Jabber transport: on or off, and the XMPP server (default: each id's domain).
    TJabberBridgeConfig Jabber;

    // Sign-in and registration: limits, versions and the server terms (TermsOn).
    TSignInConfig SignIn;
    int HashRounds = TAccountStore::DefaultIterations;  // PBKDF2 rounds of new passwords
    // Test facility: each issued registration code is written to this file (empty: none).
    std::string TermsCodeFile;
    // The file of the in-session update download (empty: requests are aborted).
    std::string UpdateFile;

    // Log lines (no key material); default: stderr with the "vantok-localserver: " prefix.
    std::function<void(const std::string&)> Log;
};

// The XDG data folder + "/vantok-localserver".
std::string DefaultDataDir();

class LocalServer {
public:
    explicit LocalServer(LocalServerOptions options);
    ~LocalServer();  // Stop()
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Loads or generates the key (file in DataDir, mode 0600), binds and starts accepting.
    bool Start(std::string* error = nullptr);
    uint16_t port() const;
    uint16_t altPort() const;  // 0 when there is none
    TUdpServices* udp() const;  // null when the UDP services do not run
    uint16_t voiceRelayPort() const;  // 0 when the voice relay does not run
    THttpRelayServer* httpRelay() const;  // null when the relay does not run
    const LocalServerOptions& options() const;
    // Drops every client and joins every thread (bounded: sessions wake within ~200 ms).
    void Stop();

    // Sends mcKicked with reason (in the session's current phase) and closes the session of
    // the signed-in user with this session id (1..255, as mcLoginAccepted gave it).
    bool Kick(uint8_t sessionId, uint8_t reason);
    // The same for a connection by its connection number (SessionIds), signed in or not.
    bool KickConnection(uint32_t connection, uint8_t reason);
    int KickAll(uint8_t reason);  // every connection; number kicked
    // Operator command line: "kick <sessionid|all> <reason>" where reason is "elsewhere"
    // (1), "auth" (255), "protocol" (0) or a number 0..255; "list" names the signed-in users;
    // "avatar <login> <jpeg-file>" sets an account's avatar; "notice <sessionid|all> <text>"
    // sends an administrator's notice (all: every connection, signed in or not yet).
    // Reply text for the operator (one or more lines).
    bool HandleCommand(const std::string& line, std::string& reply);
    // mcAdminMessage with the text (UTF-8, sent as 8-bit text) in each session's current
    // phase: to the signed-in user with that id, or to every connection for 0. Number sent.
    int SendNotice(int sessionId, const std::string& textUtf8);

    // Signed-in users: session id and login (UTF-8), ordered by id.
    std::vector<std::pair<uint8_t, std::string>> SignedInUsers() const;

    // Connection numbers of the connections alive now (not session ids), and how many are
    // past the key exchange.
    std::vector<uint32_t> SessionIds() const;
    int EncryptedSessionCount() const;
    // Clients dropped for a protocol fault so far (for tests and the log).
    int DroppedCount() const;

    struct Impl;

private:
    bool RunNoticeCommand(const std::string& who, const std::string& text, std::string& reply);

    std::unique_ptr<Impl> d;
};
