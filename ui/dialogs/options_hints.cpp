/*
 * Holds the tool tips of the options window in Czech and English and puts them on its controls.
 * ApplyOptionHints walks the table, looks up each control by its object name, picks the text by
 * LanguageIndex and passes it through OptionHintText, which turns the stored line breaks into
 * those a tool tip uses. OptionHints gives other code a read-only view of the same table. Nothing
 * is remembered between calls, so after a change of language ApplyOptionHints can simply run again
 * and replace the old tips. The window's controls need to exist and have their object names before
 * the call.
 */
#include "ui/dialogs/options_hints.h"

#include <QWidget>

#include "settings/settings_globals.h"

namespace {

// Each entry gives the object name of a control, then the Czech text, then the English one;
// swapping the two texts would show the wrong language without any error. The name must match the
// control's object name exactly, including case, as in "Edit7" or "opt22slid". The order of the
// entries does not matter as long as the names are unique: with a repeated name the later entry
// would win, and the control would be counted twice. Lines are broken with \r inside the texts.
// The table has no end marker, since its length is known from the array.
const TOptionHint Hints[] = {
    {"opt1",
     "Po spuštění bude automaticky zobrazen přihlašovací dialog.",
     "Login dialog will be shown after startup."},
    {"opt14",
     "Po spuštění bude automaticky přihlášen aktuální (poslední) uživatel.\rUPOZORNĚNÍ:\rHeslo je uloženo lokálně a nečitelně, úroveň zabezpečení však nevylučuje přečtení třetí stranou,\rkterá má přístup k PC. ",
     "After startup automatically log in as the last logged user.\rWARNING:\rPassword is stored locally and is encrypted, but it could be potentialy revealed\rby person that has access to this computer."},
    {"opt10",
     "Po přihlášení uživatele do Windows se automaticky spustí Vantok.",
     "Start Vantok after user logon to Windows."},
    {"opt11",
     "Pro novou událost, jako je např. příchozí zpráva, soubor, hovor, změna stavu uživatelů apod.\rbude zobrazeno informační okno v pravé dolní části plochy (nad hodinami).",
     "Information window will be shown in the right bottom corner of the screen\rfor all new events (such as incoming message, file or call, change user's status, etc.)"},
    {"opt24",
     "Zobrazovat stejná informační miniokna pro jabber jako pro Vantok kontakty.",
     "Show the same information windows for jabber contacts as for Vantok contacts."},
    {"opt23",
     "Při zaslání zprávy, pokusu o volání nebo zaslání souboru Vámi blokovaným klientem\rbude zobrazeno miniokno informující o této události.",
     "If client that is blocked by you will try to call you, send you a message or file,\rsmall window will inform you about that event."},
    {"opt20",
     "V kontakt listu zobrazí v pravé části avatary uživatelů (pokud jej mají přiřazený)",
     "Show user's avatar in the contact list (on the right side)."},
    {"opt21",
     "Hlavní okno Vantok bude vždy zobrazeno nad všemi ostatními okny.",
     "Main window of Vantok will be displayed always on the top."},
    {"opt22",
     "Hlavní okno Vantok bude poloprůhledné, tzn. bude viditelné pozadí za tímto oknem.",
     "Main window of Vantok will be transparent."},
    {"opt22slid",
     "Úrověn průhlednosti hlavního okna.",
     "Level of main window's transparency."},
    {"opt27",
     "Po nastavené době neaktivity (bez pohybu myši) bude nastaven stav \"pryč\".\rJakmile bude detekován pohyb myši, stav se změní na \"přítomen\".",
     "After predefined time of inactivity (no mouse movement),\ryou will be automatically switched to \"away\" mode.\"\rIf the mouse movement is detected, you will be switched back to \"online\"."},
    {"opt15",
     "Uživatelé, kteří jsou v danou chvíli nepřítomni (offline), nebudou zobrazeni v seznamu kontaktů.",
     "Do not show offline users in contact list."},
    {"opt2",
     "V případě příjmu zprávy od uživatele, se kterým nemáte právě aktivní chat,\rbude nově otevřené chatovací okno minimalizované na panelu úloh.",
     "When receiving message from user, with whom you have no active chat session,\rnewly opened chat window will be hidden to the system tray."},
    {"opt9",
     "Stisknutí klávesy Enter v chat okně provede odeslání zprávy. Jinak ALT+S nebo kliknutím na tlačítko Odeslat.",
     "Pressing enter in the chat window will send the message. If unchecked, messages can be sent by Alt + S or by the Send button."},
    {"opt19",
     "Znaky ve zprávě vyjadřující smajlíky budou nahrazeny odpovídajícím obrázkem.",
     "Smileys will be shown as icons."},
    {"opt12",
     "DOPORUČENO\rPo přihlášení uživatele odešle několik testovacích UDP paketů,\rpomocí kterých bude zjištěno chování NAT (Vaše internetové připojení).\rTento test pomůže zvýšit úspěšnost navázání přímých spojení pro přenosy souborů a hovory.",
     "RECOMMENDED\rFew testing UDP packets will be sent after login,\rto determine the type of NAT used in your internet connection.\rThis process will increase the chance of successfuly established direct connections (for file transfers and calls)."},
    {"opt13",
     "DOPORUČENO\rPři navazování spojení se nejprve pokusí spojit se vzdáleným klientem přímo,\raž v případě neúspěchu je požádán server o sestavovací informace.",
     "RECOMMENDED\rFirst try to connect to remote client directly,\ronly in case of failure ask server for framing information."},
    {"opt26",
     "Pokud používáte VPN síť Hamachi v kombinaci s vyhledáváním lokálních klientů, bude spojení pro hovor a přenos souboru\rvytvořeno právě přes tuto síť. Tímto můžete zabránit v použítí sítě Hamachi. DOPORUČENO",
     "If you are using Hamachi network and local users searching at the same time,\rconnection will be established through Hamachi network for the calls and file transfers.\rThis option can prevent it. RECOMMENDED"},
    {"opt8",
     "DOPORUČENO\rPo dobu přenosů souborů a během trvání hovoru bude zvýšena priorita aplikace,\rcož zajistí plynulejší přenos (méně výpadků a ztrát) a stabilnější kvalitu hovoru.",
     "RECOMMENDED\rDuring file transfers and voice calls, priority of application will be raised.\rThis will provide better transfer performance and stable call quality."},
    {"opt16",
     "V případě přerušení spojení se serverem bude automaticky každých 15s prováděn pokus o opětovné připojení.",
     "If connection is lost, automatically try to reconnect every 15 seconds."},
    {"opt25",
     "Pokud dojde k výpadku spojení se serverem budete o této\rudálosti informováni ikonou v tray panelu (vedle hodin).",
     "In case of connection failure, you will be informed about it\rby a blinking icon in the system tray."},
    {"opt17",
     "Pokud je na serveru dostupná nová verze, po přihlášení uživatele nabídne provést okamžitou aktualizaci.",
     "Offer update automatically after logging in, if available."},
    {"opt18com",
     "Určuje, v kterých případech bude nabídnuta možnost aktualizace.",
     "Specify conditions when update will be offered."},
    {"Edit7",
     "Určení UDP portu, který bude používán pro přenos souboru.\rPokud je tento port blokován, použije se další nejbližší volný.\rPřípustný rozsah: 1-65000, doporučeno: 32000-65000",
     "Set UDP port for file transfers.\rIf the port is blocked, than first higher available will be used.\rAvailable range: 1-65000, recommended range: 32000-65000"},
    {"Edit8",
     "Určení UDP portu, který bude používán pro hovor.\rPokud je tento port blokován, použije se další nejbližší volný.\rPřípustný rozsah: 1-65000, doporučeno: 32000-65000",
     "Set UDP port for voice calls.\rIf the port is blocked, than first higher available will be used.\rAvailable range: 1-65000, recommended range: 32000-65000"},
    {"zvuky",
     "Celkové povolení všech zvuků aplikace.",
     "Global setting for application sounds."},
    {"SNDallow",
     "Povolení zvuku pro vybranou událost.",
     "Sound settings for particular events."},
    {"SNDmyown",
     "Pro zvolenou událost používat externí vlastní zvuk místo interního z Vantok.",
     "Play custom sound for selected event instead of standard one."},
    {"SNDforjabb",
     "Přehrávat zvuk dané události i pro kontakt jabberu.",
     "Play the same event sound for the jabber contacts."},
    {"sBitBtn5",
     "Detekce aktuálních video zařizení",
     "Detect current video devices"},
    {"opt5",
     "Pokud Vám vzdálený uživatel zašle soubor, budete muset vždy určit místo uložení.",
     "Always ask where to save incoming file."},
    {"opt6",
     "Přijímané soubory budou vždy bez dotazu ukládány do tohoto umístění.",
     "All incoming files will be saved to this location automatically."},
    {"opt7",
     "Pokud máte předvolený cílový adresář pro soubory,\rmůžete zvolit zda chcete rozhodovat o povolení každého souboru,\rnebo vždy automaticky přijímat.",
     "If checked, all incoming files will request confirmation.\rOtherwise all files will be accepted immediately."},
    {"opt72",
     "V předvoleném adresáři budou vytvářeny podadresáře s názvem uživatele (odesílatele)\ra soubory budou do nich podle odesílatele tříděny.",
     "Files will be put in the folder with the name of sending user."},
    {"opt3",
     "Jakmile se zahájí přenos souboru, bude zobrazeno informační okno o přenosech.",
     "Show transfer information window when starting file transfer."},
    {"opt4",
     "Po dokončení přenosu souboru bude záznam o tomto přenosu z informačního okna odstraněn.",
     "Remove the item from the list when the transfer is finished."},
    {"sCheckBox5",
     "UTF8 je univerzální kódování pro mezinárodní kompatibilitu znakové sady. DOPORUČENO",
     "UTF8 is universal codepage for international compatibility. RECOMMENDED"},
};

}  // namespace

// The span points straight at the static table and copies nothing. It stays valid for the whole
// run of the program, and its const elements keep callers from changing the texts. Entries added
// to the table show up here without a change.
std::span<const TOptionHint> OptionHints() {
    return Hints;
}

// Decodes the UTF-8 text first and then replaces each CR, so the Czech letters are already whole
// characters by then. The English text of "opt14" has three CRs and so becomes a tip of four
// lines. Qt does not wrap a plain-text tool tip, so these breaks alone decide how wide it gets; a
// long text without any gives one long line.
QString OptionHintText(const char* text) {
    // The texts break their lines with CR; tool tips break them with LF.
    return QString::fromUtf8(text).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// Returns how many entries found their control, which can be less than the size of the table. A
// missing control is no error, so a misspelt name shows only as a lower count and a control
// without a tip.
int ApplyOptionHints(QWidget& window) {
    int set = 0;
    for (const TOptionHint& h : Hints) {
        // The search goes through all levels below the window, so controls nested in pages and
        // group boxes are found too, but the window itself is not. If several widgets share a
        // name, only one of them gets the tip. The names are plain ASCII, so decoding them as
        // Latin-1 is exact.
        QWidget* w = window.findChild<QWidget*>(QString::fromLatin1(h.Control));
        if (!w)
            continue;  // a control of a page that another feature fills
        // Index 1 takes the English text and any other value the Czech one, so a control that is
        // found gets a text even with an index out of range. The tip set before is overwritten,
        // not added to.
        w->setToolTip(OptionHintText(LanguageIndex == 1 ? h.English : h.Czech));
        ++set;
    }
    return set;
}
