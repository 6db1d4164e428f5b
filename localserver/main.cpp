// vantok-localserver: parses its options, runs the server, reads operator commands on stdin.
#include <QCoreApplication>

#include <pthread.h>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "localserver/http_relay.h"
#include "localserver/local_server.h"
#include "localserver/server_options.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // for the standard folders and the text codecs
    LocalServerOptions opt;
    std::string text;
    switch (ParseServerCommandLine(app.arguments(), opt, text)) {
        case TCommandLineResult::Help:
            std::fputs(text.c_str(), stdout);
            return 0;
        case TCommandLineResult::Error:
            std::fprintf(stderr, "vantok-localserver: %s\n", text.c_str());
            return 2;
        case TCommandLineResult::Run:
            break;
    }

    // SIGINT and SIGTERM are taken by sigwait below, in no other thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    LocalServer server(opt);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "vantok-localserver: %s\n", error.c_str());
        return 1;
    }
    std::string line = "vantok-localserver: listening on " + opt.ListenAddress + ":" +
                       std::to_string(server.port());
    if (server.altPort()) {
        line += " (alternative port " + std::to_string(server.altPort()) + ")";
    }
    if (const TUdpServices* u = server.udp()) {
        line += ", UDP " + std::to_string(u->RendezvousPort()) + ", " +
                std::to_string(u->AltPort()) + " and " + std::to_string(u->ThirdPort());
    }
    if (server.voiceRelayPort()) {
        line += ", voice relay " + std::to_string(server.voiceRelayPort());
    }
    std::printf("%s\n", line.c_str());
    if (const THttpRelayServer* r = server.httpRelay()) {
        std::printf("vantok-localserver: HTTP relay at %s\n", r->RelayUrl().c_str());
    }
    std::fflush(stdout);

    // Operator commands; the thread ends at the end of stdin or stays blocked until exit.
    std::thread([&server] {
        std::string cmd;
        while (std::getline(std::cin, cmd)) {
            std::string reply;
            server.HandleCommand(cmd, reply);
            size_t start = 0;
            while (start < reply.size()) {
                size_t end = reply.find('\n', start);
                if (end == std::string::npos) {
                    end = reply.size();
                }
                std::printf("vantok-localserver: %s\n", reply.substr(start, end - start).c_str());
                start = end + 1;
            }
            std::fflush(stdout);
        }
    }).detach();

    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.Stop();
    std::fflush(stdout);
    std::_Exit(0);  // the stdin thread may still be blocked in a read
}
