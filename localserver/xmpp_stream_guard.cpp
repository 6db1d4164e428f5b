/*
 * Scans an XMPP stream one character at a time, without building a tree, and stops at the first
 * construct or size it does not allow. Feed counts stanza bytes and hands each character to Step,
 * a state machine that calls TagDone, StanzaDone and EntityDone when a tag, stanza or entity ends.
 * All progress is kept in members, so a tag may be split between Feed calls. Depth counts open
 * elements: 0 is outside the root, 1 is between stanzas, and 2 or more is inside one.
 */
#include "localserver/xmpp_stream_guard.h"

#include <cstring>

namespace {

bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Accepts the five predefined names and numeric references, so "#65" and "#x41" pass while "#",
// "#x" and "#6a" do not. Only a lower-case x marks hex.
bool PredefinedOrCharRef(const std::string& name) {
    if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos")
        return true;
    if (name.size() < 2 || name[0] != '#')
        return false;
    const bool hex = name[1] == 'x';
    const size_t from = hex ? 2 : 1;
    if (name.size() <= from)
        return false;
    for (size_t i = from; i < name.size(); ++i) {
        const char c = name[i];
        const bool digit = c >= '0' && c <= '9';
        const bool hexDigit = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit && !(hex && hexDigit))
            return false;
    }
    return true;
}

constexpr const char* kCData = "[CDATA[";

}  // namespace

// Prepares for a new stream but leaves SignedIn alone, so a stream reopened after the sign-in
// still has its features checked by StanzaDone.
void TXmppStreamGuard::Reset() {
    State = TState::Text;
    EntityFrom = TState::Text;
    Depth = 0;
    RootSeen = false;
    TagBytes = Attributes = 0;
    Quote = LastInTag = 0;
    StanzaBytes = StanzaElements = 0;
    Matched = 0;
    EntityName.clear();
}

void TXmppStreamGuard::Fail(const std::string& why) {
    // The first reason is kept, and an empty one is stored as "malformed" so that Why is not left
    // empty after a failure.
    if (Why.empty())
        Why = why.empty() ? "malformed" : why;
}

bool TXmppStreamGuard::Refuse(const char* why) {
    Fail(why);
    return false;
}

bool TXmppStreamGuard::Feed(const char* data, size_t n) {
    if (Failed())
        return false;
    for (size_t i = 0; i < n; ++i) {
        // Bytes between stanzas are not counted. The stanza's own start tag is added by TagDone,
        // as Depth is still 1 while it is read.
        if (Depth >= 2 && ++StanzaBytes > Limits.MaxStanzaBytes)
            return Refuse("stanza too long");
        if (!Step(data[i]))
            return false;
    }
    return true;
}

bool TXmppStreamGuard::TagDone() {
    // LastInTag holds the last significant character outside quoted values: <a/> leaves a slash,
    // while <a b="x/"> leaves the opening quote and is not self-closing.
    const bool selfClosing = LastInTag == '/';
    const size_t colon = TagName.rfind(':');
    // The prefix is cut off, so "stream:features" is compared as "features".
    const std::string local = colon == std::string::npos ? TagName : TagName.substr(colon + 1);
    // Depth is still that of the parent here: 0 means this tag is the root, 1 a stanza, more a
    // nested element.
    if (Depth == 0) {
        RootSeen = true;
    } else if (Depth == 1) {
        // Starts the count with the whole tag: <message> gives 9, both angle brackets included.
        StanzaBytes = TagBytes;
        StanzaElements = 1;
        StanzaName = local;
        FeaturesBind = false;
        if (local == "success")
            SignedIn = true;
    } else if (++StanzaElements > Limits.MaxStanzaElements) {
        return Refuse("too many elements in a stanza");
    } else if (Depth == 2 && local == "bind") {
        FeaturesBind = true;
    }
    State = TState::Text;
    // A self-closing tag leaves Depth unchanged; directly under the root it is a complete stanza
    // and gets the same check as one closed by an end tag.
    if (selfClosing)
        return Depth == 1 ? StanzaDone() : true;
    if (++Depth > Limits.MaxDepth)
        return Refuse("elements nested too deep");
    return true;
}

bool TXmppStreamGuard::StanzaDone() {
    // Features sent before the sign-in normally offer no binding, so the check waits for SignedIn.
    if (SignedIn && StanzaName == "features" && !FeaturesBind)
        return Refuse("stream features without resource binding after the sign-in");
    return true;
}

bool TXmppStreamGuard::EntityDone() {
    if (!PredefinedOrCharRef(EntityName))
        return Refuse("entity reference");
    State = EntityFrom;
    return true;
}

bool TXmppStreamGuard::Step(char c) {
    // An entity inside an attribute still counts towards the tag, otherwise references could
    // stretch it past MaxTagBytes.
    const bool inTag = State == TState::Open || State == TState::StartTag ||
                       State == TState::EndTag || State == TState::Pi ||
                       (State == TState::Entity && EntityFrom == TState::StartTag);
    if (inTag && ++TagBytes > Limits.MaxTagBytes)
        return Refuse("tag too long");
    switch (State) {
        case TState::Text:
            if (c == '<') {
                State = TState::Open;
                // The opening bracket is read in Text, where inTag is false, so it is counted by
                // hand.
                TagBytes = 1;
            } else if (c == '&') {
                EntityFrom = TState::Text;
                State = TState::Entity;
                EntityName.clear();
            }
            return true;
        case TState::Open:
            if (c == '/') {
                State = TState::EndTag;
            } else if (c == '?') {
                // Only an XML declaration ahead of the root gets through; EntityName is borrowed
                // to collect its first characters.
                if (RootSeen || Depth != 0)
                    return Refuse("processing instruction");
                State = TState::Pi;
                Matched = 0;
                EntityName.clear();
            } else if (c == '!') {
                State = TState::Bang;
                Matched = 0;
            } else {
                State = TState::StartTag;
                Attributes = 0;
                Quote = 0;
                LastInTag = c;
                TagName.assign(1, c);
                NameDone = false;
            }
            return true;
        case TState::StartTag:
            if (!NameDone) {
                // The character ending the name is also handled below, so <a> still reaches
                // TagDone.
                if (Blank(c) || c == '/' || c == '>')
                    NameDone = true;
                else if (TagName.size() < 64)
                    TagName.push_back(c);
            }
            // Inside quotes only the matching quote and an ampersand matter; a > or = there
            // neither ends the tag nor counts as an attribute.
            if (Quote) {
                if (c == Quote) {
                    Quote = 0;
                } else if (c == '&') {
                    EntityFrom = TState::StartTag;
                    State = TState::Entity;
                    EntityName.clear();
                }
            } else if (c == '"' || c == '\'') {
                Quote = c;
                LastInTag = c;
            } else if (c == '=') {
                if (++Attributes > Limits.MaxAttributes)
                    return Refuse("too many attributes");
                LastInTag = c;
            } else if (c == '>') {
                return TagDone();
            } else if (!Blank(c)) {
                LastInTag = c;
            }
            return true;
        case TState::EndTag:
            if (c == '>') {
                // A stray end tag leaves Depth at 0 instead of taking it below.
                if (Depth > 0)
                    --Depth;
                State = TState::Text;
                if (Depth == 1)
                    return StanzaDone();
            }
            return true;
        case TState::Bang:
            // Compared character by character: <!DOCTYPE fails at D and <!-- at the first dash, so
            // only <![CDATA[ gets through.
            if (c != kCData[Matched])
                return Refuse("document type, entity or comment");
            if (++Matched == std::strlen(kCData)) {
                if (Depth < 2)
                    return Refuse("character data section outside a stanza");
                State = TState::CData;
                Matched = 0;
            }
            return true;
        case TState::CData:
            if (c == ']') {
                // Matched stays at 2 for further brackets, so "]]]>" ends the section as well.
                if (Matched < 2)
                    ++Matched;
            } else if (c == '>' && Matched == 2) {
                State = TState::Text;
                Matched = 0;
            } else {
                Matched = 0;
            }
            return true;
        case TState::Pi:
            if (EntityName.size() < 4) {
                EntityName.push_back(c);
                // The fourth character must be blank, so "<?xml " passes and "<?xml-stylesheet" is
                // refused.
                if (EntityName.size() == 4 &&
                    !(EntityName.compare(0, 3, "xml") == 0 && Blank(EntityName[3])))
                    return Refuse("processing instruction");
                return true;
            }
            if (c == '?') {
                Matched = 1;
            } else if (c == '>' && Matched == 1) {
                State = TState::Text;
                Matched = 0;
            } else {
                Matched = 0;
            }
            return true;
        case TState::Entity:
            if (c == ';')
                return EntityDone();
            // Ten characters are enough for the longest code point, "#x10FFFF" with 8, and keep an
            // unterminated reference from growing.
            if (EntityName.size() >= 10)
                return Refuse("entity reference");
            EntityName.push_back(c);
            return true;
    }
    return true;
}
