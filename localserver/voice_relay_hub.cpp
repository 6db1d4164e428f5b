/*
 * Turns received bytes into a list of writes and closes that the caller has to carry out in order.
 * Received strips the optional tag, lets OnHello check and pair the connection, and then has Pump
 * cut the rest into frames for the partner or the queue. Partners refer to each other by id
 * through Conns, and an entry is erased as soon as its close is decided. Time comes only from
 * Clock, so waits expire only when Tick is called.
 */
#include "localserver/voice_relay_hub.h"

#include <algorithm>

#include "crypto/block_chain.h"

std::vector<uint8_t> TVoiceRelayHub::QualityFrame(const TCallEntry& call, uint8_t quality) {
    std::vector<uint8_t> f{7, 0, 33, call.Call.Id1, call.Call.Id2, 0, 0, 0, quality};
    TChainedCipher cipher(BlockCipherKind::Twofish256, call.Key.data(), call.Key.size());
    cipher.SetIV(call.IV.data());
    // Encryption starts at offset 2: the length (7, 0) stays readable for framing and only the
    // 7-byte body is changed.
    cipher.Encrypt(f.data() + 2, f.size() - 2);
    cipher.Burn();
    return f;
}

void TVoiceRelayHub::Opened(uint64_t conn, bool tagFirst) {
    TConn c;
    c.TagPending = tagFirst;
    c.Since = Clock();
    Conns[conn] = std::move(c);
}

bool TVoiceRelayHub::Paired(uint64_t conn) const {
    auto it = Conns.find(conn);
    return it != Conns.end() && it->second.Partner != 0;
}

std::pair<uint8_t, uint8_t> TVoiceRelayHub::Ends(uint64_t conn) const {
    auto it = Conns.find(conn);
    return it != Conns.end() ? std::pair{it->second.Own, it->second.Peer} : std::pair<uint8_t, uint8_t>{0, 0};
}

void TVoiceRelayHub::CloseBoth(uint64_t conn, TActions& out) {
    auto it = Conns.find(conn);
    if (it == Conns.end())
        return;
    const uint64_t partner = it->second.Partner;
    // Both entries go before the caller acts on the closes, so a later Closed for either id finds
    // nothing and returns no actions.
    Conns.erase(it);
    out.push_back({conn, {}, true});
    if (partner != 0 && Conns.erase(partner))
        out.push_back({partner, {}, true});
}

TVoiceRelayHub::TActions TVoiceRelayHub::Closed(uint64_t conn) {
    TActions out;
    auto it = Conns.find(conn);
    if (it == Conns.end())
        return out;
    const uint64_t partner = it->second.Partner;
    Conns.erase(it);
    // Only the partner gets a close action, since conn has already ended on the caller's side.
    if (partner != 0 && Conns.erase(partner))
        out.push_back({partner, {}, true});
    return out;
}

TVoiceRelayHub::TActions TVoiceRelayHub::Tick() {
    TActions out;
    const int64_t now = Clock();
    // Ids are collected first because CloseBoth erases from Conns, which would break the loop over
    // it.
    std::vector<uint64_t> late;
    for (const auto& [id, c] : Conns) {
        if (c.Partner != 0)
            continue;
        // A connection opened at 1000 without an accepted hello is late at 6000; one whose hello
        // was accepted at 2000 is late at 122000. Paired halves are skipped above and never expire
        // here.
        if (now - c.Since >= (c.Ready ? PartnerWaitMs : HelloWaitMs))
            late.push_back(id);
    }
    for (uint64_t id : late)
        CloseBoth(id, out);
    return out;
}

TVoiceRelayHub::TActions TVoiceRelayHub::Received(uint64_t conn, std::span<const uint8_t> bytes) {
    TActions out;
    auto it = Conns.find(conn);
    if (it == Conns.end())
        return out;
    TConn& c = it->second;
    c.Buffer.insert(c.Buffer.end(), bytes.begin(), bytes.end());
    if (c.TagPending) {
        if (c.Buffer.size() < 4)
            return out;
        // The tag is read high byte first, so the stream has to begin EF 01 25 69; it may arrive
        // split over several calls.
        const uint32_t tag = uint32_t(c.Buffer[0]) << 24 | uint32_t(c.Buffer[1]) << 16 |
                             uint32_t(c.Buffer[2]) << 8 | c.Buffer[3];
        if (tag != TunnelTag) {
            CloseBoth(conn, out);
            return out;
        }
        c.Buffer.erase(c.Buffer.begin(), c.Buffer.begin() + 4);
        c.TagPending = false;
    }
    if (!c.Ready) {
        if (c.Buffer.size() < HelloSize)
            return out;
        OnHello(conn, c, out);
        // A refused hello has erased the entry and c dangles, so conn is looked up again before
        // anything else touches it.
        if (!Conns.count(conn))
            return out;
    }
    Pump(Conns.at(conn), out);
    return out;
}

void TVoiceRelayHub::OnHello(uint64_t id, TConn& c, TActions& out) {
    const uint8_t own = c.Buffer[0], peer = c.Buffer[1];
    const callframes::TCallId call{c.Buffer[2], c.Buffer[3]};
    TDigest digest;
    std::copy_n(c.Buffer.begin() + 4, digest.size(), digest.begin());
    const auto proof = own != 0 ? Proof(own) : std::nullopt;
    const auto entry = Calls.Find(own, peer, call);
    // One half per side of a call.
    const bool taken = std::any_of(Conns.begin(), Conns.end(), [&](const auto& kv) {
        return kv.first != id && kv.second.Ready && kv.second.Own == own &&
               kv.second.Peer == peer && kv.second.Call == call;
    });
    // The digest must match the one held for own, and the call must be in the table as answered; a
    // second connection for the same side of a call is refused and the first one stays.
    if (own == peer || !proof || *proof != digest || !entry ||
        entry->State != TCallEntry::TState::Answered || taken) {
        CloseBoth(id, out);
        return;
    }
    c.Buffer.erase(c.Buffer.begin(), c.Buffer.begin() + HelloSize);
    c.Ready = true;
    c.Own = own;
    c.Peer = peer;
    c.Call = call;
    c.Since = Clock();
    // The acceptance is pushed before any queued frames, so the client reads it ahead of the
    // partner's data.
    out.push_back({id, {own, peer, call.Id1, call.Id2, HelloAccepted}, false});
    for (auto& [otherId, o] : Conns) {
        // The partner is the same call seen from the other end: a half with own 5 and peer 9
        // matches a waiting one with own 9 and peer 5.
        if (otherId == id || !o.Ready || o.Partner != 0 || o.Own != peer || o.Peer != own ||
            !(o.Call == call))
            continue;
        o.Partner = id;
        c.Partner = otherId;
        for (auto& f : o.Queue)
            out.push_back({id, std::move(f), false});
        // Frames just handed over from the queue count as passed, which TellQuality requires of
        // both halves.
        o.Passed = !o.Queue.empty();
        o.Queue.clear();
        o.QueuedBytes = 0;
        break;
    }
}

void TVoiceRelayHub::Pump(TConn& c, TActions& out) {
    size_t pos = 0;
    while (c.Buffer.size() - pos >= 2) {
        const size_t n = size_t(c.Buffer[pos]) | size_t(c.Buffer[pos + 1]) << 8;
        // An incomplete frame stays in Buffer for the next call; a length of 7, 0 needs 9 bytes in
        // all.
        if (c.Buffer.size() - pos < 2 + n)
            break;
        const auto begin = c.Buffer.begin() + long(pos);
        pos += 2 + n;
        if (n > MaxBody || n == 0)
            continue;  // consumed, never passed on
        std::vector<uint8_t> frame(begin, begin + long(2 + n));
        if (c.Partner != 0) {
            out.push_back({c.Partner, std::move(frame), false});
            c.Passed = true;
            TellQuality(c, out);
            continue;
        }
        c.QueuedBytes += frame.size();
        c.Queue.push_back(std::move(frame));
        // A stored frame has at most 1026 bytes, so the queue cannot be empty while the total is
        // over the limit.
        while (c.QueuedBytes > MaxQueuedBytes) {  // the oldest go first
            c.QueuedBytes -= c.Queue.front().size();
            c.Queue.pop_front();
        }
    }
    // Consumed bytes are removed once at the end, because erasing inside the loop would invalidate
    // pos and move the rest for every frame.
    c.Buffer.erase(c.Buffer.begin(), c.Buffer.begin() + long(pos));
}

void TVoiceRelayHub::TellQuality(TConn& c, TActions& out) {
    auto p = Conns.find(c.Partner);
    if (Quality == 0 || c.QualityTold || p == Conns.end() || !c.Passed || !p->second.Passed)
        return;
    const auto entry = Calls.Find(c.Own, c.Peer, c.Call);
    // QualityTold stays false here, so the next passed frame tries again.
    if (!entry)
        return;
    const std::vector<uint8_t> q = QualityFrame(*entry, Quality);
    out.push_back({c.Partner, q, false});
    // The partner's Partner is c itself, so this copy goes back to the half whose frame has just
    // passed.
    out.push_back({p->second.Partner, q, false});
    c.QualityTold = p->second.QualityTold = true;
}
