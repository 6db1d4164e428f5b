// The chat history file: a golden file built here with libgcrypt directly, the writer's output
// compared with it byte for byte, the reader on it, damaged and truncated files, the limits.
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "chat/history_file.h"
#include "crypto/gcrypt_init.h"
#include "settings/settings_globals.h"
#include "tests/support/files.h"

namespace {

// ---- Reference encoder, independent of the code under test ---------------------------------

struct TRefRecord {
    std::string Name;  // as stored (lower case, 8-bit)
    uint8_t Direction;
    double When;
    std::string Text;  // UTF-8
};

// Blowfish-448 from SHA-512 of the key text; CBC on whole blocks, a partial last block XORed
// with the encryption of the chaining value, which becomes the chaining value.
class TRefCipher {
public:
    // The 64 digest bytes are split: the first 56 are the 448-bit key, the last 8 the chaining
    // value every record starts from.
    explicit TRefCipher(const std::string& keyText) {
        EnsureGcrypt();
        gcry_md_hash_buffer(GCRY_MD_SHA512, Digest, keyText.data(), keyText.size());
        EXPECT_EQ(gcry_cipher_open(&H, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0), 0u);
        EXPECT_EQ(gcry_cipher_setkey(H, Digest, 56), 0u);
    }
    ~TRefCipher() { gcry_cipher_close(H); }
    void StartChain() { std::memcpy(Chain, Digest + 56, 8); }
    // Works in place and leaves Chain ready for the next call, so two calls in a row form one
    // chain. For 9 bytes the first 8 are a normal block and the ninth is XORed with the first byte
    // of the encrypted chaining value. Empty input changes neither data nor chain.
    void Encrypt(uint8_t* p, size_t n) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            for (int k = 0; k < 8; ++k) {
                p[i + k] ^= Chain[k];
            }
            // A null input with length 0 tells libgcrypt to encrypt the buffer in place.
            gcry_cipher_encrypt(H, p + i, 8, nullptr, 0);
            std::memcpy(Chain, p + i, 8);
        }
        if (i < n) {
            gcry_cipher_encrypt(H, Chain, 8, nullptr, 0);
            for (size_t k = 0; i + k < n; ++k) {
                p[i + k] ^= Chain[k];
            }
        }
    }

private:
    gcry_cipher_hd_t H = nullptr;
    uint8_t Digest[64];
    uint8_t Chain[8];
};

// 30 characters of text and the byte FF make 31 bytes, the header length the tests below count
// with.
QByteArray RefHeader() {
    QByteArray h("Vantok History Data File v1.00");
    h.append(char(0xFF));
    return h;
}

// The stored order is text length, name length, name, direction, time and text: 12 fixed bytes
// plus name and text.
QByteArray RefRecord(TRefCipher& c, const TRefRecord& r) {
    std::vector<uint8_t> name(r.Name.begin(), r.Name.end());
    std::vector<uint8_t> text(r.Text.begin(), r.Text.end());
    // The chain starts anew for each record, so a record can be read without decrypting those
    // before it.
    c.StartChain();
    // The name is encrypted before the text and the text continues its chain. Swapping the two
    // calls would change both results, even with the same stored order.
    c.Encrypt(name.data(), name.size());
    c.Encrypt(text.data(), text.size());
    QByteArray out;
    // The text length has its high byte first, so 300 is stored as 01 2C. The time below is stored
    // the other way round, low byte first.
    out.append(char(text.size() >> 8));
    out.append(char(text.size() & 0xFF));
    out.append(char(name.size()));
    out.append(reinterpret_cast<const char*>(name.data()), qsizetype(name.size()));
    out.append(char(r.Direction));
    uint64_t bits;
    // Copies the bit pattern of the double; a cast would convert the value and lose the fraction.
    std::memcpy(&bits, &r.When, 8);
    for (int i = 0; i < 8; ++i) {
        out.append(char(bits >> (8 * i)));
    }
    out.append(reinterpret_cast<const char*>(text.data()), qsizetype(text.size()));
    return out;
}

QByteArray RefFile(const std::string& keyText, const std::vector<TRefRecord>& recs,
                   std::vector<qsizetype>* ends = nullptr) {
    TRefCipher c(keyText);
    QByteArray out = RefHeader();
    for (const auto& r : recs) {
        out += RefRecord(c, r);
        if (ends) {
            // Each entry is the offset just past a record, so a file cut at that offset still
            // holds the record whole.
            ends->push_back(out.size());
        }
    }
    return out;
}

// ---- Helpers -------------------------------------------------------------------------------

const std::string kKey = "PETR.NOVAK";

void Append(const QString& file, const QString& name, bool own, const std::string& text,
            double when, const std::string& key = kKey) {
    AppendHistoryRecord(name, own, text, when, file, key.data(), int(key.size()));
}

// A new reader for each call, so no records or key carry over from an earlier load.
std::vector<TChatMess> Load(const QString& file, const QString& name,
                            const std::string& key = kKey) {
    THistoryFile h;
    h.SetKey(key.data(), int(key.size()));
    h.Load(file, name);
    EXPECT_EQ(h.Count(), int(h.Records.size()));
    return h.Records;
}

// Runs through the alphabet and starts again after 26 letters; with 'A' as first the result is
// upper case.
std::string Letters(size_t n, char first = 'a') {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += char(first + i % 26);
    }
    return s;
}

class HistoryFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    QString Path(const QString& name = QStringLiteral("me_history.vhx")) const {
        return Dir.filePath(name);
    }
    QTemporaryDir Dir;
};

// ---- Golden file ---------------------------------------------------------------------------

TEST_F(HistoryFile, WriterMatchesGoldenAndReaderReadsIt) {
    // Names and texts of 0, 7, 8 and 9 bytes: empty, partial, whole and whole+partial blocks.
    const size_t lens[] = {0, 7, 8, 9};
    std::vector<TRefRecord> recs;
    // The start and the step of 0.125 are exact in binary, so the times can be compared with ==
    // after a round trip.
    double when = 45000.25;
    for (size_t n : lens) {
        for (size_t t : lens) {
            // Directions alternate 1, 2, 1, 2, starting with an own message, so both values occur
            // with each name length.
            recs.push_back({Letters(n), uint8_t(recs.size() % 2 ? 2 : 1), when, Letters(t, 'A')});
            when += 0.125;
        }
    }
    const QByteArray golden = RefFile(kKey, recs);

    const QString file = Path();
    QByteArray before;
    for (const auto& r : recs) {
        // The writer is given the login in capitals; it stores it lower-cased.
        Append(file, QString::fromStdString(r.Name).toUpper(), r.Direction == 1, r.Text, r.When);
        const QByteArray now = ReadAll(file);
        // Checked after each append, so a failure points at the record that disturbed the earlier
        // ones.
        ASSERT_TRUE(now.startsWith(before)) << "an append changed earlier bytes";
        before = now;
    }
    // Compared as hex so that a mismatch prints readable bytes.
    EXPECT_EQ(ReadAll(file).toHex(), golden.toHex());

    WriteAll(Path("golden.vhx"), golden);
    for (size_t n : lens) {
        // Asks in capitals for a name stored in lower case; each length must give its four
        // records, including the empty name.
        const auto got = Load(Path("golden.vhx"), QString::fromStdString(Letters(n)).toUpper());
        std::vector<TRefRecord> want;
        for (const auto& r : recs) {
            if (r.Name == Letters(n)) {
                want.push_back(r);
            }
        }
        ASSERT_EQ(got.size(), want.size()) << "name length " << n;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].Name.toStdString(), want[i].Name);
            EXPECT_EQ(got[i].Own, want[i].Direction == 1);
            EXPECT_EQ(got[i].When, want[i].When);
            EXPECT_EQ(got[i].Raw, want[i].Text);
            EXPECT_EQ(got[i].Text.toStdString(), want[i].Text);
        }
    }
}

TEST_F(HistoryFile, ReaderTakesOddDirectionAndNonUtf8Text) {
    const std::vector<TRefRecord> recs = {
        {"jana", 3, 45001.5, "plain"},
        {"jana", 2, 45001.6, "\x8A\xE8"},  // "Šč" in code page 1250, not UTF-8
        {"jana", 1, 45001.7, ""},
    };
    WriteAll(Path(), RefFile(kKey, recs));
    const auto got = Load(Path(), QStringLiteral("Jana"));
    ASSERT_EQ(got.size(), 3u);
    // Only direction 1 counts as an own message; 3 is read like 2.
    EXPECT_FALSE(got[0].Own);
    EXPECT_FALSE(got[1].Own);
    // Bytes that are not valid UTF-8 are decoded as code page 1250 for Text, while Raw keeps them
    // as stored.
    EXPECT_EQ(got[1].Text, QStringLiteral("Šč"));
    EXPECT_EQ(got[1].Raw, "\x8A\xE8");
    EXPECT_TRUE(got[2].Own);
    EXPECT_TRUE(got[2].Text.isEmpty());
}

TEST_F(HistoryFile, CzechTextAndLoginsRoundTrip) {
    const std::string text = "Příliš žluťoučký kůň úpěl ďábelské ódy";
    const std::string key = HistoryKeyText(QStringLiteral("tomáš"));
    EXPECT_EQ(key, "TOM\xE1\x9A");  // only a-z upper-cased, as 8-bit text
    Append(Path(), QStringLiteral("Šárka"), false, text, 45002.0, key);
    Append(Path(), QStringLiteral("PAVEL"), true, text, 45002.1, key);

    const auto sarka = Load(Path(), QStringLiteral("Šárka"), key);
    ASSERT_EQ(sarka.size(), 1u);
    // The capital Š survives because the writer lower-cases only A-Z.
    EXPECT_EQ(sarka[0].Name, QStringLiteral("Šárka"));
    EXPECT_EQ(sarka[0].Text, QString::fromStdString(text));
    EXPECT_EQ(sarka[0].Raw, text);
    // Letters outside A-Z are compared as stored; A-Z match in either case.
    EXPECT_TRUE(Load(Path(), QStringLiteral("šárka"), key).empty());
    EXPECT_EQ(Load(Path(), QStringLiteral("pavel"), key).size(), 1u);
    // Another key text (Á and Š are not a-z) reads nothing.
    EXPECT_TRUE(
        Load(Path(), QStringLiteral("Šárka"), HistoryKeyText(QStringLiteral("TOMÁŠ"))).empty());
}

TEST_F(HistoryFile, NewEmptyAndForeignFiles) {
    // A new file: header, then the record; an existing empty file gets the header too.
    Append(Path(), QStringLiteral("eva"), true, "hi", 45003.0);
    const QByteArray first = ReadAll(Path());
    EXPECT_TRUE(first.startsWith(RefHeader()));
    // Header 31, fixed fields 12, "eva" 3 and "hi" 2 make 48 bytes.
    EXPECT_EQ(first.size(), 31 + 12 + 3 + 2);
    WriteAll(Path("empty.vhx"), QByteArray());
    Append(Path("empty.vhx"), QStringLiteral("eva"), true, "hi", 45003.0);
    EXPECT_EQ(ReadAll(Path("empty.vhx")), first);

    WriteAll(Path("header.vhx"), RefHeader());
    EXPECT_TRUE(Load(Path("header.vhx"), QStringLiteral("eva")).empty());
    EXPECT_TRUE(Load(Path("missing.vhx"), QStringLiteral("eva")).empty());
    // With another key the stored name decrypts to something else, so no record matches and the
    // result is empty.
    EXPECT_TRUE(Load(Path(), QStringLiteral("eva"), "OTHER.ACCOUNT").empty());

    QByteArray foreign = first;
    foreign[29] = '1';  // "v1.01"
    WriteAll(Path("foreign.vhx"), foreign);
    EXPECT_TRUE(Load(Path("foreign.vhx"), QStringLiteral("eva")).empty());
    // The writer only appends to a foreign file, never rewrites it.
    Append(Path("foreign.vhx"), QStringLiteral("eva"), true, "x", 45003.0);
    EXPECT_TRUE(ReadAll(Path("foreign.vhx")).startsWith(foreign));

    // Without a key the reader keeps its records and touches nothing.
    THistoryFile h;
    h.Records.push_back(TChatMess{});
    h.Load(Path(), QStringLiteral("eva"));
    EXPECT_EQ(h.Count(), 1);
}

TEST_F(HistoryFile, EveryCutGivesTheWholeRecordsBeforeIt) {
    const std::vector<TRefRecord> recs = {
        {"adam", 1, 45004.0, "first"},
        {"eva", 2, 45004.1, "other contact"},
        {"adam", 2, 45004.2, "second message"},
        {"adam", 1, 45004.3, ""},
    };
    std::vector<qsizetype> ends;
    const QByteArray full = RefFile(kKey, recs, &ends);
    // Covers each length from the empty file to the complete one, so cuts inside the header and
    // inside every field are tried.
    for (qsizetype cut = 0; cut <= full.size(); ++cut) {
        const QString file = Path(QStringLiteral("cut%1.vhx").arg(cut));
        WriteAll(file, full.left(cut));
        size_t want = 0;
        for (size_t i = 0; i < recs.size(); ++i) {
            // The condition adds 1 for a record of "adam" that ends at or before the cut, and 0
            // otherwise.
            want += recs[i].Name == "adam" && ends[i] <= cut;
        }
        const auto got = Load(file, QStringLiteral("adam"));
        ASSERT_EQ(got.size(), want) << "cut at " << cut;
        if (want > 0) {
            EXPECT_EQ(got[0].Raw, "first");
        }
    }
}

// ---- Faults mended -------------------------------------------------------------------------

TEST_F(HistoryFile, OverlongTextAndNameAreCutToTheFormat) {
    // "č" is two bytes; one straddles the limit, so the cut falls before it.
    std::string text(HistoryMaxTextLen - 1, 'x');
    text += "čččč";
    const QString longName = QString::fromStdString(Letters(300));
    Append(Path(), QStringLiteral("eva"), true, text, 45005.0);
    // The two-byte length field holds at most 65535, so 70000 bytes cannot be stored whole.
    Append(Path(), longName, false, std::string(70000, 'y'), 45005.1);
    // Readable only if the lengths stored in the cut records match the bytes that follow them.
    Append(Path(), QStringLiteral("eva"), false, "after", 45005.2);

    const auto eva = Load(Path(), QStringLiteral("eva"));
    ASSERT_EQ(eva.size(), 2u);
    EXPECT_EQ(eva[0].Raw, std::string(HistoryMaxTextLen - 1, 'x'));
    EXPECT_EQ(eva[1].Raw, "after");

    // Looking for the full 300-letter name still finds the record, so the search name is cut to
    // the same limit.
    const auto longOnes = Load(Path(), longName);
    ASSERT_EQ(longOnes.size(), 1u);
    EXPECT_EQ(longOnes[0].Name.size(), HistoryMaxNameLen);
    EXPECT_EQ(longOnes[0].Raw.size(), size_t(HistoryMaxTextLen));
}

TEST_F(HistoryFile, AppendAfterTornTailKeepsEverything) {
    const std::vector<TRefRecord> recs = {
        {"adam", 1, 45006.0, "kept"},
        {"eva", 2, 45006.1, "torn record of another contact"},
    };
    std::vector<qsizetype> ends;
    const QByteArray full = RefFile(kKey, recs, &ends);
    for (qsizetype cut = 1; cut < full.size(); ++cut) {
        if (cut == ends[0]) {
            continue;  // not torn
        }
        const QString file = Path(QStringLiteral("torn%1.vhx").arg(cut));
        WriteAll(file, full.left(cut));
        // Two appends: the first meets the torn tail, the second shows that the file is in step
        // again afterwards.
        Append(file, QStringLiteral("adam"), true, "new", 45006.2);
        Append(file, QStringLiteral("eva"), false, "new too", 45006.3);

        EXPECT_TRUE(ReadAll(file).startsWith(full.left(cut))) << "cut at " << cut;
        const auto adam = Load(file, QStringLiteral("adam"));
        ASSERT_FALSE(adam.empty()) << "cut at " << cut;
        // Only the last record is compared here, as the number before it depends on where the cut
        // fell.
        EXPECT_EQ(adam.back().Raw, "new");
        if (cut > ends[0]) {
            // A cut past ends[0] tears only eva's record, so adam's earlier message must still be
            // found beside the new one.
            ASSERT_EQ(adam.size(), 2u) << "cut at " << cut;
            EXPECT_EQ(adam.front().Raw, "kept");
        } else if (cut < 31) {
            EXPECT_EQ(adam.size(), 1u) << "cut at " << cut;  // the header was completed
        }
        const auto eva = Load(file, QStringLiteral("eva"));
        ASSERT_FALSE(eva.empty()) << "cut at " << cut;
        EXPECT_EQ(eva.back().Raw, "new too");
    }
}

TEST_F(HistoryFile, ShortWriteIsTakenBack) {
    Append(Path(), QStringLiteral("eva"), true, "one", 45007.0);
    const QByteArray before = ReadAll(Path());

    // A file-size limit just past the end makes the next write stop short, as a full disk does.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit low = old;
    // The record needs 12 + 3 + 200 = 215 bytes and only 10 fit, so the write stops inside it.
    // Only the soft limit is lowered, which lets the process raise it again.
    low.rlim_cur = rlim_t(before.size() + 10);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    Append(Path(), QStringLiteral("eva"), true, std::string(200, 'z'), 45007.1);
    // Restored before the checks, since the limit holds for the whole process and would stop the
    // next append too.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(ReadAll(Path()), before);
    Append(Path(), QStringLiteral("eva"), true, "three", 45007.2);
    const auto got = Load(Path(), QStringLiteral("eva"));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].Raw, "three");
}

// ---- Names and times -----------------------------------------------------------------------

TEST(HistoryNames, FileNameByServerAndSafeParts) {
    const QString oldDir = ProfileDir, oldHost = DefaultServerHost;
    ProfileDir = QStringLiteral("/p/");
    DefaultServerHost = QStringLiteral("im.example");
    EXPECT_EQ(ChatHistoryFile(QStringLiteral("Tom"), QStringLiteral("im.example")),
              QStringLiteral("/p/Tom_history.vhx"));
    // The host is compared with case, so "IM.example" is not the default server and becomes part
    // of the name.
    EXPECT_EQ(ChatHistoryFile(QStringLiteral("Tom"), QStringLiteral("IM.example")),
              QStringLiteral("/p/Tom_IM.example_history.vhx"));
    // The slash is escaped as %2F, so neither login nor host can add a directory level; dots stay
    // as they are.
    EXPECT_EQ(ChatHistoryFile(QStringLiteral("../x"), QStringLiteral("a/b")),
              QStringLiteral("/p/..%2Fx_a%2Fb_history.vhx"));
    ProfileDir = oldDir;
    DefaultServerHost = oldHost;
}

TEST(HistoryNames, TDateTimeConversion) {
    // Day 0 is 30 December 1899, so 2 January 1900 is day 3 and noon adds 0.5.
    EXPECT_EQ(ToTDateTime(QDateTime(QDate(1900, 1, 2), QTime(12, 0))), 3.5);
    // Before day 0 the time of day is still counted away from zero: day -1 at 6:00 is -1.25, not
    // -0.75.
    EXPECT_EQ(ToTDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 9, 250));
    // The time has milliseconds, so the conversion back must round to them and not cut them off.
    EXPECT_EQ(FromTDateTime(ToTDateTime(t)), t);
    EXPECT_FALSE(FromTDateTime(std::nan("")).isValid());
    // A number far beyond any calendar date gives an invalid date, as NaN does.
    EXPECT_FALSE(FromTDateTime(1e300).isValid());
}

}  // namespace
