// Bounds on what an XMPP server may send before its bytes reach the XML parser: nesting
// depth, the size of one tag, attributes per tag, bytes and elements per stanza; no DTD,
// comment, processing instruction (but the XML declaration) or entity other than the
// predefined and character references; after a SASL success, stream features that offer no
// resource binding (the XMPP library cannot go on without one). A light scanner that keeps
// counters and the names of stanzas and their children, fed each chunk before the parser
// sees it; once a bound is passed it refuses everything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct TXmppStreamLimits {
    size_t MaxDepth = 32;             // the stream element counts as 1, a stanza as 2
    size_t MaxTagBytes = 16 * 1024;   // one start or end tag with its attributes
    size_t MaxAttributes = 64;        // per tag
    size_t MaxStanzaBytes = 1 << 20;  // a stanza from its "<" to its end tag
    size_t MaxStanzaElements = 20000;
};

class TXmppStreamGuard {
public:
    explicit TXmppStreamGuard(TXmppStreamLimits limits = {}) : Limits(limits) {}

    // True when the chunk stays within the bounds; false from the first chunk that does not.
    bool Feed(const char* data, size_t n);
    // A new stream begins (the parser was reset).
    void Reset();
    // Refuses from now on (the parser itself found the stream malformed).
    void Fail(const std::string& why);
    bool Failed() const { return !Why.empty(); }
    const std::string& Reason() const { return Why; }

private:
    enum class TState {
        Text,
        Open,       // after "<"
        StartTag,   // name and attributes
        EndTag,
        Bang,       // after "<!": only "[CDATA[" may follow
        CData,
        Pi,         // "<?...?>", the XML declaration only
        Entity,     // after "&"
    };
    bool Step(char c);
    bool Refuse(const char* why);
    bool EntityDone();
    bool TagDone();
    bool StanzaDone();

    TXmppStreamLimits Limits;
    std::string Why;
    TState State = TState::Text;
    TState EntityFrom = TState::Text;  // where "&" was met
    size_t Depth = 0;
    bool RootSeen = false;
    size_t TagBytes = 0, Attributes = 0;
    char Quote = 0;        // inside an attribute value
    char LastInTag = 0;    // last non-blank of a start tag ("/" closes it)
    size_t StanzaBytes = 0, StanzaElements = 0;
    size_t Matched = 0;    // of "[CDATA[" or "]]>" or "?>"
    std::string EntityName;
    std::string TagName;        // local name of the tag being read (bounded)
    bool NameDone = false;
    std::string StanzaName;     // local name of the stanza being read
    bool SignedIn = false;      // a SASL success was seen (kept over stream restarts)
    bool FeaturesBind = false;  // the stream features being read offer resource binding
};
