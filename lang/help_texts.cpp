/*
 * Holds the help texts as string literals in the program and hands them out in two steps.
 * HelpTopicResource turns a topic number into a resource name, and HelpResourceText finds that
 * name in the table and copies the text out with the line ends that ParseHelpMarkup expects. The
 * table is constant, so the calls share no changing state and may come in any order.
 */
#include "lang/help_texts.h"

namespace {

struct THelpResource {
    const char* Name;
    const char* Text;  // UTF-8 with LF line ends
};

// The texts are raw strings, so quotes and line breaks stand as typed, but a closing bracket
// directly followed by a double quote would end the literal early. Each span opened by "^style^"
// needs its '$', since the parser returns to the normal style only there. An empty line separates
// paragraphs, while a single line break is read as a blank, so long lines can be wrapped freely.
// The number in "^jump^1^" agrees with topic 1 of HelpTopicResource, the connection text.
const THelpResource Resources[] = {
    {"VANTOKHELP_MAINMENU", R"(^heading^Hlavní menu$

Hlavní menu otevřete tlačítkem v pravém horním rohu hlavního okna. Nabízí tyto položky:

^subheading^Položky hlavního menu$

^mark^Přidat kontakt$ otevře okno hledání uživatelů. Nalezeného uživatele přidáte
do seznamu kontaktů a zároveň ho požádáte o autorizaci.

^mark^Jabber transport$ zapne nebo vypne propojení s Vaším jabber účtem. Jabber
kontakty se pak zobrazují v seznamu spolu s kontakty Vantok.

^mark^Nastavit status$ otevře okno, kde napíšete vlastní zprávu, kterou kontakty
uvidí u Vašeho jména.

^mark^Stav "Přítomen"$ a ^mark^Stav "Pryč"$ přepínají Váš stav. Ve stavu Pryč
kontakty vidí, že nejste u počítače.

^mark^Správa účtu$ otevře úpravu Vašeho účtu: jméno, příjmení, e-mail, avatar,
soukromí a změnu hesla.

^mark^Nápověda$ zobrazí tuto nápovědu.

^mark^Info o připojení$ ukáže, pod jakým účtem a ke kterému serveru jste
připojeni, jak je spojení šifrováno a jak se chová Váš NAT. Podrobnosti najdete
^jump^1^zde$ v části Info o připojení.

^mark^Aktualizovat$ zkontroluje, zda je k dispozici novější verze aplikace,
a nabídne její stažení.

^mark^Ukončit$ odhlásí Vás ze serveru a ukončí aplikaci.
)"},
    {"VANTOKHELP_INFOCONN", R"(^heading^Info o připojení$

Okno Informace o připojení shrnuje stav Vašeho spojení se serverem.

^subheading^Přihlášen pod účtem$

Přihlašovací jméno účtu, pod kterým jste právě přihlášeni. Pokud nejste
přihlášeni, pole je prázdné.

^subheading^Server$

Adresa serveru, ke kterému se aplikace připojuje. U oficiálního serveru se
zobrazí text Oficiální server.

^subheading^Šifrování spojení$

Délka klíče RSA, kterým byla dohodnuta šifra spojení, a použité šifry. Text Ne
znamená, že spojení šifrované není.

^subheading^Tato aplikace$

Verze aplikace, kterou právě používáte.

^subheading^Aktuálně dostupná$

Nejnovější verze, kterou nabízí server. Zobrazí se jen po přihlášení.

^subheading^Chování NAT$

Po přihlášení aplikace otestuje, jak se Vaše připojení (router, NAT) chová
k přímým spojením pro hovory a přenosy souborů. Výsledek je jedna z těchto tříd:

^mark^Typ A (zelená)$ bezproblémový NAT, přímým spojením nic nebrání.

^mark^Typ B (tyrkysová)$ předvídatelný NAT, úspěch přímého spojení závisí na
vzdáleném uživateli.

^mark^Typ C (oranžová)$ nejistý NAT, většina přímých spojení by měla být úspěšná.

^mark^Typ D (purpurová)$ problémový NAT, přímé spojení se podaří jen zřídka.

^mark^Typ E (červená)$ zcela náhodný NAT, přímé spojení s neveřejnou adresou
nelze vytvořit; hovory a přenosy půjdou přes server.

Veřejnou adresu zkopírujete do schránky dvojklikem.
)"},
    {"VANTOKHELP_CALL", R"(^heading^Hovor$

Hlasový hovor zahájíte s kontaktem, který je přihlášen a hovory podporuje.

^subheading^Zahájení hovoru$

Vyberte kontakt v seznamu a stiskněte tlačítko Volat, nebo zvolte Zavolat
v menu kontaktu. Vzdálený uživatel uslyší vyzvánění a hovor přijme nebo odmítne.

^subheading^Konferenční hovor$

Do probíhajícího hovoru můžete přizvat dalšího účastníka. Vy pak jeho hlas
předáváte ostatním, proto potřebujete dostatečně rychlé připojení.

^heading^Okno hovoru - Telefon$

^mark^Hlasitost$ upravuje hlasitost reproduktorů pro tento hovor.

^mark^Mikrofon$ vypne nebo zapne Váš mikrofon, aniž by se hovor ukončil.

^mark^Kvalita$ ukazuje, zda hovor jde přímým spojením nebo přes server.

^mark^Zavěsit$ ukončí hovor.

^subheading^Nastavení zvuku$

Zvukové zařízení, hlasitost výstupu a mikrofonu a aktivaci hlasem nastavíte
v okně Nastavení na stránce Telefon.

^mark^Neslyším protějšek$ zkontrolujte hlasitost výstupu a výchozí zvukové
zařízení systému.

^mark^Protějšek mě neslyší$ zkontrolujte, že je vybrán správný vstup mikrofonu
a že citlivost aktivace hlasem není příliš vysoká; vyzkoušejte tlačítkem Test.
)"},
};

}  // namespace

// The names here are in lower case and those in the table in upper case; they meet only because
// HelpResourceText ignores case. An unknown topic such as 3 gives a null string, which matches no
// table entry, so passing it on to HelpResourceText simply yields false.
QString HelpTopicResource(int Topic) {
    switch (Topic) {
    case 0:
        return QStringLiteral("vantokhelp_mainmenu");
    case 1:
        return QStringLiteral("vantokhelp_infoconn");
    case 2:
        return QStringLiteral("vantokhelp_call");
    default:
        return QString();
    }
}

// Searches the table from the top and stops at the first match. Text is written only on success,
// so after a false result the caller still has its former content.
bool HelpResourceText(const QString& Name, QString& Text) {
    for (const THelpResource& r : Resources) {
        if (Name.compare(QLatin1String(r.Name), Qt::CaseInsensitive) == 0) {
            Text = QString::fromUtf8(r.Text);
            // ParseHelpMarkup recognises an empty line by two CRs with one character between them
            // and skips every LF. Without this step the texts would have no CR at all, and both
            // paragraphs and wrapped words would run together.
            Text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
            return true;
        }
    }
    return false;
}
