// One datagram for sendmsg / recvmsg on an IPv4 UDP socket: the peer's address, one buffer and
// room for one IPPROTO_IP control message carrying a T (in_pktinfo, an int TTL...).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstring>
#include <optional>

template <typename T>
class TUdpMsg {
public:
    // Without a control message until Attach or RoomForControl.
    TUdpMsg(const void* data, size_t size) : Iov{const_cast<void*>(data), size} {
        Msg.msg_name = &Peer;
        Msg.msg_namelen = sizeof Peer;
        Msg.msg_iov = &Iov;
        Msg.msg_iovlen = 1;
    }
    TUdpMsg(const TUdpMsg&) = delete;
    TUdpMsg& operator=(const TUdpMsg&) = delete;

    // The control message sent with the datagram.
    void Attach(int type, const T& value) {
        RoomForControl();
        cmsghdr* c = CMSG_FIRSTHDR(&Msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = type;
        c->cmsg_len = CMSG_LEN(sizeof(T));
        std::memcpy(CMSG_DATA(c), &value, sizeof value);
    }
    // Before recvmsg: the control message may be received.
    void RoomForControl() {
        Msg.msg_control = Control;
        Msg.msg_controllen = sizeof Control;
    }
    // After recvmsg: the value of the last IPPROTO_IP control message of the type.
    std::optional<T> Received(int type) {
        std::optional<T> value;
        for (cmsghdr* c = CMSG_FIRSTHDR(&Msg); c; c = CMSG_NXTHDR(&Msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == type) {
                T v;
                std::memcpy(&v, CMSG_DATA(c), sizeof v);
                value = v;
            }
        }
        return value;
    }

    msghdr* Header() { return &Msg; }
    sockaddr_in Peer{};

private:
    iovec Iov;
    alignas(cmsghdr) uint8_t Control[CMSG_SPACE(sizeof(T))] = {};
    msghdr Msg{};
};
